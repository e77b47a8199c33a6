// A "tap:" binding: a TAP the daemon makes is the station side, and the lower interface is
// taken from the station's stack into a namespace of the daemon's (HeldInterface). The TAP
// gets the lower interface's address, MTU, addresses and routes, and follows its carrier;
// everything is given back when the daemon stops. A lower interface made anew under the
// daemon is taken again, and what the station had on the earlier one stays what is given
// back.
#pragma once

#include "BoundPort.h"

#include "QuellinEdgeHost/HeldInterface.h"
#include "QuellinEdgePorts/TapReader.h"

namespace quellin::edge_bindings {

class TapBinding final : public BoundPort {
public:
    using BoundPort::BoundPort;

    edge_ports::FramePort* station() override {
        return m_reader ? static_cast<edge_ports::FramePort*>(m_reader.get()) : m_tap.get();
    }
    edge_ports::TapDevice* tap() override { return m_tap.get(); }
    int tap_index() const override { return m_tapIndex; }
    std::optional<edge_host::LinkState> query_lower() const override;
    bool holds_lower() const override { return m_held != nullptr; }
    std::string held_namespace() const override;
    bool follows_held_links() const override { return m_heldMonitor != nullptr; }
    std::vector<edge_host::LinkEvent> drain_held_links(bool& overrun) override;
    void drop_held() override;
    bool open(edge_host::LinkState& lower,
              const std::optional<edge_host::LinkState>& station) override;
    void close_sockets() override;
    bool dropped_lost_lower() override;
    void bound(const edge_host::LinkState& lower) override;
    void apply_lower_state(const edge_host::LinkState& link) override;
    void refresh_station_addresses() override;
    void unbound() override;
    void lose_station() override { drop_tap(); }
    void hand_back() override;
    void give_back() override;
    void count_station_drops() override;

private:
    bool make_tap();
    bool take_lower(edge_host::LinkState& lower);
    void give_station(const edge_host::LinkState& lower);
    void watch_held();
    void drop_tap();
    void send_home(const edge_host::LinkState& home);
    void drain_station(bool untilEmpty);

    std::unique_ptr<edge_ports::TapDevice> m_tap;
    std::unique_ptr<edge_ports::TapReader> m_reader; // reads m_tap on a thread of its own
    int m_tapIndex = 0;                              // 0 when the TAP is not in this namespace
    bool m_stationGiven = false;                     // the TAP has the lower interface's settings
    bool m_newlyGiven = false;                       // given them in the bind under way
    std::unique_ptr<edge_host::HeldInterface> m_held;
    // What the station had on a lower interface that went away, for the next one's record.
    std::optional<edge_host::InterfaceSettings> m_carried;
    std::unique_ptr<edge_host::LinkMonitor> m_heldMonitor; // links of the held namespace
    uint32_t m_mtu = 0; // of the lower interface, as the TAP last followed it
    std::array<uint8_t, 6> m_mac{};
    uint64_t m_tapDroppedBase = 0; // the TAP's own count when it was made
    uint64_t m_tapDroppedSeen = 0; // what of it was already counted
};

} // namespace quellin::edge_bindings
