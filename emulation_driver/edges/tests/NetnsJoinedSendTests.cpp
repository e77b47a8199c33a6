// Runs of TCP segments joined for a lower interface and sent through a real packet socket
// in a namespace of the test's own: the kernel cuts them again, and the other end of the
// link must see the very segments they were joined from, in order, with the frames between
// them where they were. Needs root; skips otherwise.
#include "QuellinEdgeHost/Links.h"
#include "QuellinEdgePorts/FramePort.h"
#include "QuellinEdgeSurgery/Coalescing.h"

#include "OffloadFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

using namespace quellin;
using namespace quellin::edge_surgery;
using namespace quellin::edge_ports;
using namespace quellin::edge_host;
using namespace quellin::edges_test;

namespace {

constexpr const char* kLower = "qlow0";
constexpr const char* kPeer = "qpeer0";

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The segments of a bulk packet starting at `sequence`, cut at `mss`, their IPv4
// identifications counting up from `id`.
std::vector<std::vector<uint8_t>> segments_of(uint32_t sequence, uint16_t id, size_t payload,
                                              size_t mss) {
    auto packet = ipv4(kTcp, 32, payload);
    packet[34 + 13] = 0x10; // ACK
    wire::put_be32(packet.data(), 34 + 4, sequence);
    wire::put_be16(packet.data(), 14 + 4, id);
    return tcp_segments(packet, mss);
}

// The test's IPv4 frames the peer receives (nothing else the link carries), until `count`
// came or a second passed.
std::vector<std::vector<uint8_t>> receive(PacketSocket& peer, size_t count) {
    std::vector<std::vector<uint8_t>> got;
    std::vector<uint8_t> buffer(kMaxFrameRead);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{peer.fd(), POLLIN, 0};
        ::poll(&p, 1, 50);
        FrameInfo info;
        while (peer.read(buffer.data(), buffer.size(), info) == ReadResult::Frame)
            if (info.length > 34 && buffer[12] == 0x08 && buffer[13] == 0x00 && buffer[26] == 198 &&
                buffer[29] == 1)
                got.emplace_back(buffer.begin(), buffer.begin() + info.length);
    }
    return got;
}

} // namespace

TEST(NetnsJoinedSends, RunsLeaveAsTheSegmentsTheyWereJoinedFromInOrder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    if (::unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "cannot make a network namespace";
    if (!run(std::string("ip link add ") + kLower + " type veth peer name " + kPeer))
        GTEST_SKIP() << "needs iproute2 and veth";
    // No checksum or segmentation offload on the sending end: the kernel cuts each run and
    // finishes every checksum, as for a card without them.
    ASSERT_TRUE(run(std::string("ethtool -K ") + kLower + " tx off") &&
                run(std::string("ip link set ") + kLower + " up") &&
                run(std::string("ip link set ") + kPeer + " up"));
    PacketSocket lower(kLower, query_link(kLower)->index);
    PacketSocket peer(kPeer, query_link(kPeer)->index);
    ASSERT_TRUE(lower.joins_sends());

    // Two runs with a datagram between them, and a lone segment after them.
    const auto first = segments_of(1000, 100, 5000, 1200);
    const auto second = segments_of(6000, 105, 3600, 1200);
    auto datagram = ipv4(kUdp, 8, 100);
    ASSERT_TRUE(complete_checksum(datagram.data(), datagram.size()));
    auto lone = segments_of(20000, 108, 300, 1200);
    std::vector<std::vector<uint8_t>> sent = first;
    sent.push_back(datagram);
    sent.insert(sent.end(), second.begin(), second.end());
    sent.push_back(lone[0]);

    Coalescer toLower(true);
    std::vector<size_t> runs;
    const Coalescer::Writer write = [&](const VnetHeader& h, const uint8_t* f, size_t n,
                                        size_t segments) {
        runs.push_back(segments);
        EXPECT_TRUE(lower.queue(f, n, h, segments));
    };
    for (const auto& f : sent)
        toLower.add(f.data(), f.size(), write);
    toLower.flush(write);
    EXPECT_EQ(runs, (std::vector<size_t>{5, 1, 3, 1}));
    EXPECT_EQ(lower.flush(), 0u);

    const auto got = receive(peer, sent.size());
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(got[i], sent[i]) << "frame " << i;
}
