// One binding of the edges as their data path and link monitoring see it, whatever its
// kind: its adapter, its lower side, its state and counters. Each kind (TapBinding,
// InterfaceBinding) owns its station side, what it takes of the host and its give-back.
#pragma once

#include "QuellinEdgeBindings/Edges.h"

#include "QuellinDaemonBase/FdWatcher.h"
#include "QuellinDaemonBase/LogSink.h"
#include "QuellinEdgeHost/Links.h"
#include "QuellinEdgeHost/RestoreRecords.h"
#include "QuellinEdgePorts/FramePort.h"
#include "QuellinEdgeSurgery/Coalescing.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellin::edge_bindings {

// What the edges lend each binding.
struct EdgeServices {
    daemon_base::FdWatcher& watch;
    const edge_host::RestoreRecords& records;
    const daemon_base::LogSink& log;
    const PortOptions& options;
    // Says once that packet sockets go without a receive ring.
    std::function<void(const edge_ports::PacketSocket&)> noteUnmapped;
};

class BoundPort {
public:
    // The edges' ready handlers of the binding's station side and of its held
    // interface's links.
    struct Handlers {
        std::function<void()> station;
        std::function<void()> heldLinks;
    };

    BoundPort(const Binding& binding, const EdgeServices& services, Handlers handlers)
        : binding(binding), m_services(services), m_handlers(std::move(handlers)) {}
    virtual ~BoundPort() = default;
    BoundPort(const BoundPort&) = delete;
    BoundPort& operator=(const BoundPort&) = delete;

    const Binding binding;
    RteAdapter* adapter = nullptr;
    std::unique_ptr<edge_ports::PacketSocket> lower;
    bool powered = false;
    bool media = false;
    // Offloaded TCP packets are cut to the smaller MTU of the two sides.
    uint32_t lowerMtu = 0;
    uint32_t stationMtu = 0;
    uint32_t segment_mtu() const {
        if (lowerMtu && stationMtu)
            return std::min(lowerMtu, stationMtu);
        return lowerMtu ? lowerMtu : stationMtu;
    }
    edge_surgery::Coalescer toStation; // runs of TCP segments for a TAP with offloads
    edge_surgery::Coalescer toLower{
        true};                // runs for a lower side the kernel cuts again, sent at flush
    bool joinRefused = false; // its kernel refused a joined run
    bool waitingForSlot = false;
    bool retaking = false; // binding again after a failed bind
    AdapterCounters counters;
    std::array<uint64_t, 2> reportedRefused{};
    std::array<uint64_t, 2> reportedDrops{};
    std::array<uint64_t, 2> reportedUnread{};
    std::array<uint64_t, 2> reportedNotTaken{};

    std::string what() const { return format_binding(binding); }
    // A binding that cannot bind is retried on every link change: says why once.
    void note(int severity, const std::string& message);
    void clear_note() { m_lastNote.clear(); }
    void log(int severity, const std::string& message) const { m_services.log(severity, message); }
    // Watches the station side for frames, once.
    void watch_station();

    // The station side; nullptr when there is none.
    virtual edge_ports::FramePort* station() = 0;
    // The TAP of a "tap:" binding; nullptr otherwise.
    virtual edge_ports::TapDevice* tap() { return nullptr; }
    // The station side of an "if:" binding, read with a packet socket; nullptr otherwise.
    virtual edge_ports::PacketSocket* station_socket() { return nullptr; }
    // The index of a TAP in the station's namespace; 0 otherwise.
    virtual int tap_index() const { return 0; }

    // The lower interface where the binding finds it: held elsewhere, or here.
    virtual std::optional<edge_host::LinkState> query_lower() const {
        return edge_host::query_link(binding.lower);
    }
    // Whether the lower interface is held in a namespace of the daemon's, and which.
    virtual bool holds_lower() const { return false; }
    virtual std::string held_namespace() const { return {}; }
    // News of the held interface's links; empty when they are not followed.
    virtual bool follows_held_links() const { return false; }
    virtual std::vector<edge_host::LinkEvent> drain_held_links(bool& overrun) {
        overrun = false;
        return {};
    }
    // The held interface went away: nothing of it to give back.
    virtual void drop_held() {}

    // Opens the devices on `lower` (and `station`), taking what the kind takes of the host;
    // false (said) when it cannot. `lower` becomes the interface where it is then. Throws
    // std::system_error when a socket cannot be made.
    virtual bool open(edge_host::LinkState& lower,
                      const std::optional<edge_host::LinkState>& station) = 0;
    // Closes the sockets a failed bind opened.
    virtual void close_sockets() { lower.reset(); }
    // After a failed bind: whether the lower interface went away on the way and was dropped,
    // so that one of its name may be taken at once.
    virtual bool dropped_lost_lower() { return false; }
    // The adapter was bound over `lower`.
    virtual void bound(const edge_host::LinkState&) {}
    // Follows the lower interface's state: power, media and MTU.
    virtual void apply_lower_state(const edge_host::LinkState& link);
    // Gives the engine the station's addresses.
    virtual void refresh_station_addresses() {}
    // The adapter was unbound: what the kind keeps until it is bound again.
    virtual void unbound() = 0;
    // The station side failed for good.
    virtual void lose_station() {}
    // At the daemon's stop, before the unbinding: what the kind hands back while bound.
    virtual void hand_back() {}
    // Gives back everything the binding took of the host.
    virtual void give_back() = 0;
    // Counts what the station's kernel dropped before the daemon read it.
    virtual void count_station_drops() {}

protected:
    // The MTU a TAP gets for a lower interface's.
    uint32_t station_mtu(uint32_t lowerMtu) const;

    const EdgeServices& m_services;
    Handlers m_handlers;
    bool m_stationWatched = false;
    std::string m_lastNote; // what was last said of a binding that does not bind
};

} // namespace quellin::edge_bindings
