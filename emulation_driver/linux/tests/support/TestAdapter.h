// The daemon's test adapter: "test0", bound before the bindings' adapters, without devices;
// the frames that leave it are counted by direction and dropped. Tests feed the engine
// through it directly (in process), and the test program quellin_test binds it for tests
// that run the daemon in a process of its own.
#pragma once

#include "QuellinLinux/Daemon.h"

#include <array>
#include <cstdint>

namespace quellin::os {

class TestAdapter final : public DaemonHarness, private rte::TransmitSink {
public:
    static constexpr const char* kName = "test0";

    rte::TransmitSink& sink(rte::TransmitSink& edges) override;
    void bind_adapters() override;

    // The adapter once the daemon started; nullptr before.
    RteAdapter* adapter() const { return m_adapter; }
    uint64_t sent(int direction) const { return m_sent[direction & 1]; }

private:
    void transmit(uint16_t adapter, int direction, const uint8_t* frame, size_t length) override;

    rte::TransmitSink* m_edges = nullptr;
    RteAdapter* m_adapter = nullptr;
    uint16_t m_number = 0;
    std::array<uint64_t, 2> m_sent{};
};

} // namespace quellin::os
