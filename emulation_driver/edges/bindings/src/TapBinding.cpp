// The hand-over of the station between its own interface and the TAP. Taking the lower
// interface, the TAP gets the station's configuration, neighbours and carrier while the
// lower interface still serves the station: for a moment an address is on both, and what
// the station sends to the TAP once the lower interface has gone waits in the TAP's queue
// for the binding. Giving it back at the stop, the lower interface comes home with the
// configuration while the TAP still carries it; what the station sent to the TAP meanwhile
// is sent on through the interface at home once the TAP's routes are withdrawn.
#include "TapBinding.h"
#include "TapLink.h"

#include "QuellinEdgeHost/Handover.h"
#include "QuellinEdgeHost/Netlink.h"

#include <cerrno>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <system_error>

namespace quellin::edge_bindings {

using namespace quellin::edge_host;
using namespace quellin::edge_ports;

namespace {
constexpr int kInfo = daemon_base::kLogInfo;
constexpr int kWarning = daemon_base::kLogWarning;
constexpr int kError = daemon_base::kLogError;
} // namespace

std::optional<LinkState> TapBinding::query_lower() const {
    return m_held ? m_held->query() : query_link(binding.lower);
}

std::string TapBinding::held_namespace() const {
    return m_held ? m_held->namespace_name() : std::string();
}

std::vector<LinkEvent> TapBinding::drain_held_links(bool& overrun) {
    overrun = false;
    return m_heldMonitor ? m_heldMonitor->drain(overrun) : std::vector<LinkEvent>{};
}

bool TapBinding::open(LinkState& lower, const std::optional<LinkState>&) {
    // A TAP given to the station in this binding gets the lower interface's MTU before its
    // address; once it bears the address it may already have been moved elsewhere.
    m_newlyGiven = !m_stationGiven;
    // The TAP first: a name that is taken must not cost the station its interface.
    if (!m_tap && !make_tap())
        return false;
    if (!m_held && !take_lower(lower))
        return false;
    if (!m_stationGiven)
        give_station(lower); // a TAP made anew for an interface held all along
    watch_held();
    const bool rings = m_services.options.rings;
    m_held->inside(
        [&] { this->lower = std::make_unique<PacketSocket>(lower.name, lower.index, rings); });
    m_services.noteUnmapped(*this->lower);
    return true;
}

bool TapBinding::make_tap() {
    const Binding& b = binding;
    const bool offloads = m_services.options.tapOffloads;
    try {
        m_tap = std::make_unique<TapDevice>(b.station, offloads);
    } catch (const std::system_error& e) {
        note(kError, what() + ": not bound: cannot make the TAP " + b.station + ": " +
                         e.code().message() +
                         (e.code().value() == EBUSY || e.code().value() == EINVAL
                              ? " (is the name in use by another interface?)"
                              : ""));
        return false;
    }
    if (offloads && !m_tap->offloads())
        log(kInfo, what() + ": " + b.station + " without offloads (" + m_tap->offload_note() +
                       "): the station cuts its own segments");
    // A deeper queue than the kernel's default: the daemon may not be scheduled for a
    // while, and what overflows the queue is dropped.
    if (!set_link_queue_length(b.station, Edges::kTapQueueLength))
        log(kWarning, what() + ": cannot lengthen the queue of " + b.station);
    const auto link = query_link(b.station);
    m_tapIndex = link ? link->index : 0;
    m_tapDroppedBase = link ? link->txDropped : 0;
    m_tapDroppedSeen = 0;
    m_stationGiven = false;
    if (const auto mode = TapReader::wanted(daemon_base::allowed_processors());
        mode != TapReader::Mode::None) {
        try {
            m_reader = std::make_unique<TapReader>(*m_tap, mode);
        } catch (const std::system_error& e) {
            log(kWarning,
                what() + ": " + b.station + " is read on the data path's thread: " + e.what());
        }
    }
    return true;
}

bool TapBinding::take_lower(LinkState& lower) {
    std::string error;
    m_held = HeldInterface::prepare(m_services.records, binding.lower, m_services.log, error,
                                    m_carried ? &*m_carried : nullptr);
    if (!m_held) {
        note(kError, what() + ": not bound: " + error);
        drop_tap();
        return false;
    }
    give_station(lower);
    if (m_tapIndex && !copy_neighbours(lower.index, m_tapIndex))
        log(kInfo, what() + ": the neighbours of " + binding.lower + " are not copied to " +
                       binding.station + ": they are learnt again");
    if (!m_held->move_in(m_services.log, error)) {
        note(kError, what() + ": not bound: " + error);
        m_held.reset();
        drop_tap(); // with the station's configuration it was given
        return false;
    }
    // The monitor before the query: a change between the two would be lost.
    watch_held();
    const auto moved = m_held->query();
    if (!moved) {
        note(kError, what() + ": not bound: " + binding.lower + " was lost on its way");
        drop_held();
        return false;
    }
    lower = *moved;
    return true;
}

void TapBinding::give_station(const LinkState& lower) {
    const Binding& b = binding;
    // The MTU before the address: whoever moves the TAP elsewhere once it bears the lower
    // interface's address must find it with its MTU.
    if (!set_link_mtu(b.station, station_mtu(lower.mtu)))
        log(kWarning, what() + ": cannot set the MTU of " + b.station);
    m_mtu = lower.mtu;
    if (lower.hasMac && !m_tap->set_mac(lower.mac))
        log(kWarning, what() + ": cannot give " + b.station + " the address of " + b.lower);
    m_mac = lower.mac;
    if (m_tapIndex)
        m_held->give_to_station(b.station, m_tapIndex, m_services.log);
    // What the station sends from now on waits in the TAP's queue for the binding.
    m_tap->set_carrier(lower.carrier);
    m_stationGiven = true;
}

void TapBinding::watch_held() {
    if (m_heldMonitor)
        return;
    m_heldMonitor = m_held->open_monitor();
    m_services.watch.watch_readable(m_heldMonitor->fd(), m_handlers.heldLinks);
}

void TapBinding::drop_held() {
    // The held interface is gone: nothing of it to give back, and the TAP that stays takes
    // the settings of whichever comes next.
    if (m_heldMonitor)
        m_services.watch.unwatch(m_heldMonitor->fd());
    m_heldMonitor.reset();
    if (m_held) {
        m_carried = m_held->settings();
        m_held->forget(m_services.log);
    }
    m_held.reset();
    m_stationGiven = false;
}

void TapBinding::drop_tap() {
    if (m_tap && m_stationWatched)
        m_services.watch.unwatch(station()->fd());
    m_stationWatched = false;
    m_reader.reset();
    m_tap.reset();
    m_tapIndex = 0;
    m_stationGiven = false;
}

void TapBinding::close_sockets() {
    lower.reset();
    if (m_tap)
        m_tap->set_carrier(false);
}

bool TapBinding::dropped_lost_lower() {
    if (!m_held || m_held->query())
        return false;
    drop_held();
    return true;
}

void TapBinding::bound(const LinkState& lower) {
    if (!m_newlyGiven)
        m_mtu = 0; // a TAP kept from an earlier binding takes this lower interface's MTU too
    // Only a new address is set: setting one flushes the TAP's neighbours, static ones too.
    if (lower.hasMac && lower.mac != m_mac && !m_tap->set_mac(lower.mac))
        log(kWarning,
            what() + ": cannot give " + binding.station + " the address of " + binding.lower);
    m_mac = lower.mac;
}

void TapBinding::apply_lower_state(const LinkState& link) {
    BoundPort::apply_lower_state(link);
    if (!m_tap)
        return;
    if (!m_tap->set_carrier(link.carrier))
        log(kWarning, what() + ": cannot set the carrier of " + binding.station);
    if (link.hasMac && link.mac != m_mac) {
        m_mac = link.mac;
        m_tap->set_mac(link.mac);
    }
    if (link.mtu != 0 && link.mtu != m_mtu) {
        m_mtu = link.mtu;
        if (!set_link_mtu(binding.station, station_mtu(link.mtu)))
            log(kWarning, what() + ": cannot set the MTU of " + binding.station);
    }
}

void TapBinding::refresh_station_addresses() {
    if (!adapter || !m_tap || m_tapIndex == 0)
        return;
    std::vector<uint32_t> v4;
    std::vector<std::array<uint8_t, 16>> v6;
    try {
        nl::Socket socket;
        ifaddrmsg header{};
        header.ifa_family = AF_UNSPEC;
        std::vector<nl::Message> all;
        if (socket.dump(nl::Builder(RTM_GETADDR, 0, header).message(), all) != 0)
            return;
        for (const auto& m : all) {
            ifaddrmsg a;
            if (m.type != RTM_NEWADDR || m.body.size() < sizeof a)
                continue;
            std::memcpy(&a, m.body.data(), sizeof a);
            if (static_cast<int>(a.ifa_index) != m_tapIndex)
                continue;
            const auto attrs = nl::attributes(m, sizeof a);
            if (a.ifa_family == AF_INET) {
                const auto local = nl::find(attrs, IFA_LOCAL);
                if (local && local->size == 4)
                    v4.push_back(uint32_t{local->data[0]} << 24 | uint32_t{local->data[1]} << 16 |
                                 uint32_t{local->data[2]} << 8 | local->data[3]);
            } else if (a.ifa_family == AF_INET6) {
                const auto address = nl::find(attrs, IFA_ADDRESS);
                if (address && address->size == 16) {
                    std::array<uint8_t, 16> bytes;
                    std::memcpy(bytes.data(), address->data, 16);
                    v6.push_back(bytes);
                }
            }
        }
    } catch (const std::system_error&) {
        return;
    }
    rte_set_station_addresses(adapter, v4, v6);
}

void TapBinding::unbound() {
    // The TAP stays, so the station keeps its configuration; it only loses its carrier.
    if (m_tap)
        m_tap->set_carrier(false);
}

void TapBinding::hand_back() {
    if (!m_held || !m_tap || !adapter)
        return;
    // What the station sent while the daemon was stopping leaves before the lower
    // interface does.
    drain_station(false);
    if (m_heldMonitor)
        m_services.watch.unwatch(m_heldMonitor->fd());
    m_heldMonitor.reset();
    if (m_held->give_back(m_services.log))
        if (const auto home = query_link(binding.lower)) {
            if (m_tapIndex)
                copy_neighbours(m_tapIndex, home->index);
            send_home(*home);
        }
}

void TapBinding::send_home(const LinkState& home) {
    try {
        auto socket = std::make_unique<PacketSocket>(home.name, home.index, false);
        m_services.watch.unwatch(lower->fd());
        lower = std::move(socket); // only sent on: the station's stack reads the interface
    } catch (const std::system_error&) {
        return;
    }
    // What waits goes first, then the routes (the TAP taken down instead would drop what
    // comes while it goes), then the little that came meanwhile: the station's frames keep
    // their order but for those.
    drain_station(false);
    withdraw_routes(binding.station, m_tapIndex);
    drain_station(true);
}

void TapBinding::drain_station(bool untilEmpty) {
    // The TAP is read on this thread: a round that reads nothing leaves it empty.
    for (size_t n = 0; n < 4 * Edges::kTapQueueLength / Edges::kBatch + 1; ++n) {
        if (!adapter || !m_tap)
            return;
        const uint64_t read = counters.stationFrames;
        if (m_reader)
            m_reader->settle();
        m_handlers.station();
        // Sent before the interface moves: what waits in the socket would be lost on the way.
        if (lower)
            lower->flush_all();
        if (!untilEmpty || counters.stationFrames == read)
            return;
    }
}

void TapBinding::give_back() {
    // The lower interface comes home before the TAP goes: the station keeps a route.
    if (m_held) {
        if (m_heldMonitor)
            m_services.watch.unwatch(m_heldMonitor->fd());
        m_heldMonitor.reset();
        m_held->give_back(m_services.log);
        m_held.reset();
    }
    drop_tap();
    m_carried.reset();
}

void TapBinding::count_station_drops() {
    // What the station's kernel dropped on the TAP, the daemon not reading it in time.
    // Asked where the TAP is: the station's namespace once it was moved there.
    if (!m_tap)
        return;
    if (const auto link = query_tap_link(m_tap->fd())) {
        const uint64_t dropped =
            link->txDropped >= m_tapDroppedBase ? link->txDropped - m_tapDroppedBase : 0;
        if (dropped > m_tapDroppedSeen) {
            counters.unread[0] += dropped - m_tapDroppedSeen;
            m_tapDroppedSeen = dropped;
        }
    }
}

} // namespace quellin::edge_bindings
