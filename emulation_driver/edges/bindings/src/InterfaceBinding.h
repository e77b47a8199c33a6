// An "if:" binding: an existing interface of the station's, read with a packet socket, is
// the station side. Both interfaces stay where they are; their offload settings go on record
// before receive coalescing is switched off, and are given back.
#pragma once

#include "BoundPort.h"

#include "QuellinEdgeHost/SavedOffloads.h"

namespace quellin::edge_bindings {

class InterfaceBinding final : public BoundPort {
public:
    using BoundPort::BoundPort;

    edge_ports::FramePort* station() override { return m_station.get(); }
    edge_ports::PacketSocket* station_socket() override { return m_station.get(); }
    bool open(edge_host::LinkState& lower,
              const std::optional<edge_host::LinkState>& station) override;
    void close_sockets() override;
    void unbound() override;
    void give_back() override;

private:
    std::unique_ptr<edge_ports::PacketSocket> m_station;
    std::unique_ptr<edge_host::SavedOffloads> m_saved; // both interfaces' records
};

} // namespace quellin::edge_bindings
