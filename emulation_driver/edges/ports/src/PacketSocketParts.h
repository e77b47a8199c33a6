// What the files of PacketSocket share: its send batch, its rings and their limits.
#pragma once

#include "QuellinEdgePorts/FramePort.h"
#include "QuellinEdgePorts/ReceiveRing.h"
#include "QuellinEdgePorts/SendThread.h"
#include "QuellinDaemonBase/ThreadPolicy.h"
#include "QuellinEdgePorts/TransmitRing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/uio.h>
#include <vector>

namespace quellin::edge_ports {

using namespace quellin::edge_surgery;

// Frames sent wait for the end of the caller's batch, or until this many wait, and go to
// the kernel in one call.
constexpr size_t kSendBatch = 64;
constexpr size_t kSendBytes = 256 * 1024;
constexpr int kSendBuffer = 8 << 20;
// With a send thread: the fewest frames a batch is handed over with while the thread
// sleeps (fewer are sent by the caller).
constexpr size_t kSendSlots = PacketSocket::kSendSlots;
constexpr size_t kHandOverAt = 8;
// What a link header and a VLAN tag add to the MTU: the longest frame the kernel sends.
constexpr uint32_t kLinkRoom = 18;

// The MTU of the interface `name` in the namespace of the socket `fd`; 0 when unknown.
uint32_t interface_mtu(int fd, const std::string& name);

struct PacketSocket::Batch {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSendBytes);
    std::array<iovec, kSendBatch> iov{};
    // Per frame: the wire packets it holds (more than one: a joined run, sent with its
    // offload header).
    std::array<uint16_t, kSendBatch> segments{};
    std::array<std::array<uint8_t, VnetHeader::kSize>, kSendBatch> headers{};
    size_t count = 0;
    size_t used = 0;
};

struct PacketSocket::Rings {
    uint8_t* map = nullptr;
    size_t size = 0;
    std::unique_ptr<ReceiveRing> receive;
    std::unique_ptr<TransmitRing> transmit;
    uint32_t corrupt = 0;      // receive slots refused as corrupt, not yet reported
    uint32_t refusedSends = 0; // frames the transmit ring emptied, not yet seen in the drops
    bool readAny = false;      // frames came since the receive ring was last found empty
    ~Rings() {
        if (map)
            ::munmap(map, size);
    }
};

} // namespace quellin::edge_ports
