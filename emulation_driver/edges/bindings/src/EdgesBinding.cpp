// The binding side of the edges: binding and unbinding an adapter over what its binding
// opened, whatever its kind, and what every kind shares of following the lower interface.
#include "BoundPort.h"

#include "quellin_engine/Engine.h"

#include <system_error>

namespace quellin::edge_bindings {

using namespace quellin::edge_host;
using namespace quellin::edge_ports;

void BoundPort::note(int severity, const std::string& message) {
    if (message == m_lastNote)
        return;
    m_lastNote = message;
    log(severity, message);
}

void BoundPort::watch_station() {
    if (m_stationWatched)
        return;
    m_services.watch.watch_readable(station()->fd(), m_handlers.station);
    m_stationWatched = true;
}

void BoundPort::apply_lower_state(const LinkState& link) {
    powered = link.adminUp;
    media = link.carrier;
    lowerMtu = link.mtu;
}

uint32_t BoundPort::station_mtu(uint32_t lowerMtu) const {
    const uint32_t limit = m_services.options.mtuLimit;
    if (limit == 0 || lowerMtu <= limit)
        return lowerMtu;
    log(daemon_base::kLogWarning, "an MTU of " + std::to_string(lowerMtu) +
                                      " is more than the frame buffers hold; the station gets " +
                                      std::to_string(limit));
    return limit;
}

bool Edges::bind(size_t index) {
    BoundPort& p = *m_ports[index];
    if (p.adapter)
        return true;
    const Binding& b = p.binding;
    const std::string what = p.what();
    if (rte_adapter_count() >= kRteMaxAdapters) {
        if (!p.waitingForSlot)
            m_log(daemon_base::kLogError, what + ": not bound: all " +
                                              std::to_string(kRteMaxAdapters) +
                                              " adapter slots are in use");
        p.waitingForSlot = true;
        return false;
    }
    auto lower = p.query_lower();
    if (!lower) {
        p.note(daemon_base::kLogWarning,
               what + ": waiting for " + b.lower + ": there is no such interface");
        return false;
    }
    std::optional<LinkState> station;
    if (b.kind == StationKind::Interface) {
        station = query_link(b.station);
        if (!station) {
            p.note(daemon_base::kLogWarning,
                   what + ": waiting for " + b.station + ": there is no such interface");
            return false;
        }
    }
    try {
        if (!p.open(*lower, station))
            return false;
    } catch (const std::system_error& e) {
        p.note(daemon_base::kLogError, what + ": not bound: " + e.what());
        p.close_sockets();
        // A lower interface that went away meanwhile is dropped as its removal is, and one
        // of its name already back in the station's stack is taken (once: a loop of
        // removals waits for the next link event).
        if (!p.dropped_lost_lower() || p.retaking || !query_link(b.lower))
            return false;
        p.retaking = true;
        const bool bound = bind(index);
        p.retaking = false;
        return bound;
    }

    p.adapter = rte_bind_adapter(b.station.c_str());
    if (!p.adapter) {
        p.note(daemon_base::kLogError,
               what + ": not bound: no memory for the adapter's packet pools");
        p.close_sockets();
        return false;
    }
    p.waitingForSlot = false;
    p.clear_note();
    m_byNumber[rte_adapter_number(p.adapter) - 1] = &p;
    m_watch.watch_readable(p.lower->fd(), [this, index] { on_lower_ready(index); });
    p.watch_station();
    p.bound(*lower);
    p.apply_lower_state(*lower);
    p.stationMtu = station ? station->mtu : 0;
    p.refresh_station_addresses();
    m_log(daemon_base::kLogInfo,
          what + ": bound as adapter " + std::to_string(rte_adapter_number(p.adapter)));
    return true;
}

void Edges::unbind(size_t index, const std::string& reason) {
    BoundPort& p = *m_ports[index];
    if (!p.adapter)
        return;
    const uint16_t number = rte_adapter_number(p.adapter);
    flush(p);
    p.toStation.flush(station_writer(p));
    m_watch.unwatch(p.lower->fd());
    p.lower.reset();
    m_byNumber[number - 1] = nullptr;
    // What the engine still holds of this adapter goes back before its pools do.
    const size_t freed = du_forget_adapter(p.adapter);
    if (!rte_unbind_adapter(p.adapter))
        m_log(daemon_base::kLogError,
              p.what() + ": packets still out; slot " + std::to_string(number) + " stays taken");
    p.adapter = nullptr;
    p.powered = false;
    p.media = false;
    p.unbound();
    report_losses();
    const auto& c = p.counters;
    m_log(daemon_base::kLogInfo,
          p.what() + ": adapter " + std::to_string(number) + " unbound (" + reason + "), " +
              std::to_string(freed) + " queued packets freed; lost so far: " +
              std::to_string(c.poolFloorDrops[0] + c.poolFloorDrops[1]) + " at the pool floor, " +
              std::to_string(c.refused[0] + c.refused[1]) + " refused, " +
              std::to_string(c.unread[0] + c.unread[1]) + " unread; left to offload: " +
              std::to_string(c.checksumsCompleted) + " checksums finished, " +
              std::to_string(c.segmented) + " packets cut into segments, " +
              std::to_string(c.offloadRefused) + " refused as malformed");
    // A binding refused for want of a slot takes the one just freed.
    if (!m_stopping)
        for (size_t j = 0; j < m_ports.size(); ++j)
            if (j != index && m_ports[j]->waitingForSlot && bind(j))
                break;
}

void Edges::hand_back(size_t index) {
    BoundPort& p = *m_ports[index];
    p.hand_back();
    unbind(index, "the daemon stops");
    p.give_back();
}

void Edges::lose_station(size_t index, const std::string& why) {
    // A TAP deleted under the daemon reads as failed for ever: the adapter cannot work
    // without its station side. A later event of its lower interface binds it anew.
    unbind(index, "its station side failed: " + why);
    m_ports[index]->lose_station();
}

} // namespace quellin::edge_bindings
