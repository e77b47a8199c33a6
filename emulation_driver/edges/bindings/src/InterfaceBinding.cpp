#include "InterfaceBinding.h"

#include "QuellinEdgeHost/Links.h"

namespace quellin::edge_bindings {

using namespace quellin::edge_host;
using namespace quellin::edge_ports;

bool InterfaceBinding::open(LinkState& lowerLink, const std::optional<LinkState>& station) {
    const Binding& b = binding;
    if (!m_saved) {
        // Their offload settings go on record before receive coalescing is switched off.
        std::string error;
        m_saved =
            SavedOffloads::save(m_services.records, {b.station, b.lower}, m_services.log, error);
        if (!m_saved) {
            note(daemon_base::kLogError, what() + ": not bound: " + error);
            return false;
        }
    }
    // Coalesced receives would reach the packet socket as frames larger than the MTU.
    if (!disable_receive_coalescing(b.lower))
        log(daemon_base::kLogWarning,
            what() + ": cannot switch receive coalescing off on " + b.lower);
    if (!disable_receive_coalescing(b.station))
        log(daemon_base::kLogWarning,
            what() + ": cannot switch receive coalescing off on " + b.station);
    const bool rings = m_services.options.rings;
    lower = std::make_unique<PacketSocket>(lowerLink.name, lowerLink.index, rings);
    m_station = std::make_unique<PacketSocket>(station->name, station->index, rings);
    m_services.noteUnmapped(*lower);
    m_services.noteUnmapped(*m_station);
    return true;
}

void InterfaceBinding::close_sockets() {
    lower.reset();
    m_station.reset();
}

void InterfaceBinding::unbound() {
    if (m_station) {
        m_services.watch.unwatch(m_station->fd());
        m_stationWatched = false;
        m_station.reset();
    }
    // The interfaces that remain get their offloads back until they are bound again; the
    // records stay for that.
    if (m_saved)
        m_saved->restore_features();
}

void InterfaceBinding::give_back() {
    if (m_saved) {
        m_saved->give_back(m_services.log);
        m_saved.reset();
    }
}

} // namespace quellin::edge_bindings
