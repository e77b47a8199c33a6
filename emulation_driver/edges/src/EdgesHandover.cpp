// The hand-over of the station between its own interface and the TAP. Taking the lower
// interface, the TAP gets the station's configuration, neighbours and carrier while the
// lower interface still serves the station: for a moment an address is on both, and what
// the station sends to the TAP once the lower interface has gone waits in the TAP's queue
// for the binding. Giving it back at the stop, the lower interface comes home with the
// configuration while the TAP still carries it; what the station sent to the TAP meanwhile
// is sent on through the interface at home once the TAP's routes are withdrawn.
#include "EdgesPort.h"

#include "QuellinEdges/Handover.h"

#include <system_error>

namespace quellin::edges {

bool Edges::take_lower(size_t index, LinkState& lower) {
    Port& p = *m_ports[index];
    const std::string what = format_binding(p.binding);
    std::string error;
    p.held = HeldInterface::prepare(m_records, p.binding.lower, m_log, error,
                                    p.carried ? &*p.carried : nullptr);
    if (!p.held) {
        note(p, kLogError, what + ": not bound: " + error);
        drop_tap(p);
        return false;
    }
    give_station(p, lower);
    if (p.tapIndex && !copy_neighbours(lower.index, p.tapIndex))
        m_log(kLogInfo, what + ": the neighbours of " + p.binding.lower + " are not copied to " +
                            p.binding.station + ": they are learnt again");
    if (!p.held->move_in(m_log, error)) {
        note(p, kLogError, what + ": not bound: " + error);
        p.held.reset();
        drop_tap(p); // with the station's configuration it was given
        return false;
    }
    // The monitor before the query: a change between the two would be lost.
    watch_held(index);
    const auto moved = p.held->query();
    if (!moved) {
        note(p, kLogError, what + ": not bound: " + p.binding.lower + " was lost on its way");
        drop_held(p);
        return false;
    }
    lower = *moved;
    return true;
}

void Edges::give_station(Port& p, const LinkState& lower) {
    const Binding& b = p.binding;
    const std::string what = format_binding(b);
    // The MTU before the address: whoever moves the TAP elsewhere once it bears the lower
    // interface's address must find it with its MTU.
    if (!set_link_mtu(b.station, station_mtu(lower.mtu)))
        m_log(kLogWarning, what + ": cannot set the MTU of " + b.station);
    p.mtu = lower.mtu;
    if (lower.hasMac && !p.tap->set_mac(lower.mac))
        m_log(kLogWarning, what + ": cannot give " + b.station + " the address of " + b.lower);
    p.mac = lower.mac;
    if (p.tapIndex)
        p.held->give_to_station(b.station, p.tapIndex, m_log);
    // What the station sends from now on waits in the TAP's queue for the binding.
    p.tap->set_carrier(lower.carrier);
    p.stationGiven = true;
}

void Edges::watch_held(size_t index) {
    Port& p = *m_ports[index];
    if (p.heldMonitor)
        return;
    p.heldMonitor = p.held->open_monitor();
    m_watch.watch(p.heldMonitor->fd(), [this, index] { on_held_links_ready(index); });
}

void Edges::drop_tap(Port& p) {
    if (p.tap && p.stationWatched)
        m_watch.unwatch(station_of(p)->fd());
    p.stationWatched = false;
    p.reader.reset();
    p.tap.reset();
    p.tapIndex = 0;
    p.stationGiven = false;
}

bool Edges::retake_after_failure(size_t index) {
    Port& p = *m_ports[index];
    if (p.tap)
        p.tap->set_carrier(false);
    // A lower interface that went away meanwhile is dropped as its removal is, and one of
    // its name already back in the station's stack is taken (once: a loop of removals
    // waits for the next link event).
    if (!p.held || p.held->query())
        return false;
    drop_held(p);
    if (p.retaking || !query_link(p.binding.lower))
        return false;
    p.retaking = true;
    const bool bound = bind(index);
    p.retaking = false;
    return bound;
}

void Edges::hand_back(size_t index) {
    Port& p = *m_ports[index];
    if (p.held && p.tap && p.adapter) {
        // What the station sent while the daemon was stopping leaves before the lower
        // interface does.
        drain_station(index, false);
        if (p.heldMonitor)
            m_watch.unwatch(p.heldMonitor->fd());
        p.heldMonitor.reset();
        if (p.held->give_back(m_log))
            if (const auto home = query_link(p.binding.lower)) {
                if (p.tapIndex)
                    copy_neighbours(p.tapIndex, home->index);
                send_home(index, *home);
            }
    }
    unbind(index, "the daemon stops");
    give_back(p);
}

void Edges::send_home(size_t index, const LinkState& home) {
    Port& p = *m_ports[index];
    try {
        auto socket = std::make_unique<PacketSocket>(home.name, home.index, false);
        m_watch.unwatch(p.lower->fd());
        p.lower = std::move(socket); // only sent on: the station's stack reads the interface
    } catch (const std::system_error&) {
        return;
    }
    // What waits goes first, then the routes (the TAP taken down instead would drop what
    // comes while it goes), then the little that came meanwhile: the station's frames keep
    // their order but for those.
    drain_station(index, false);
    withdraw_routes(p.binding.station, p.tapIndex);
    drain_station(index, true);
}

void Edges::drain_station(size_t index, bool untilEmpty) {
    Port& p = *m_ports[index];
    // The TAP is read on this thread: a round that reads nothing leaves it empty.
    for (size_t n = 0; n < 4 * kTapQueueLength / kBatch + 1; ++n) {
        if (!p.adapter || !p.tap)
            return;
        const uint64_t read = p.counters.stationFrames;
        if (p.reader)
            p.reader->settle();
        on_station_ready(index);
        // Sent before the interface moves: what waits in the socket would be lost on the way.
        if (p.lower)
            p.lower->flush();
        if (!untilEmpty || p.counters.stationFrames == read)
            return;
    }
}

} // namespace quellin::edges
