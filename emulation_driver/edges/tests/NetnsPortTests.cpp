// The packet socket with real frames: its ways of sending, and what it does with frames the
// interface does not take.
#include "EdgesLab.h"

using namespace quellin;
using namespace quellin::edge_ports;
using namespace quellin::edge_host;
using namespace quellin::edge_bindings;
using namespace quellin::edges_test;

namespace {

// A packet socket that sends as QUELLIN_PACKET_SEND says (empty: batches on the caller's
// thread; "thread": on a send thread, the default).
std::unique_ptr<PacketSocket> socket_sending(const std::string& mode, const std::string& name,
                                             bool mapped = true) {
    if (mode.empty() || mode == "thread")
        ::unsetenv("QUELLIN_PACKET_SEND");
    else
        ::setenv("QUELLIN_PACKET_SEND", mode.c_str(), 1);
    ::setenv("QUELLIN_SEND_THREAD", mode == "thread" ? "on" : "off", 1);
    auto socket = std::make_unique<PacketSocket>(name, query_link(name)->index, mapped);
    ::unsetenv("QUELLIN_PACKET_SEND");
    ::unsetenv("QUELLIN_SEND_THREAD");
    return socket;
}

// Marked frames that reach `to` within `ms`, added to `seen`, until it holds `count`.
size_t arrived(PacketSocket& to, std::vector<uint8_t>& seen, size_t count, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (auto n : marked_numbers(to))
            seen.push_back(n);
        if (seen.size() >= count || std::chrono::steady_clock::now() >= end)
            return seen.size();
        ::usleep(1000);
    }
}

// flush(), and what a send thread reports once it has sent what it was handed: every frame
// not taken, counted once.
size_t flushed(PacketSocket& from) {
    size_t lost = from.flush();
    for (int i = 0; i < 1000 && from.waiting_sends() > 0; ++i)
        ::usleep(1000);
    return lost + from.flush();
}

} // namespace

TEST_F(NetnsEdges, APacketSocketSendsWhatItQueuedInOrderWhenFlushedAndCountsWhatWasNotTaken) {
    ASSERT_TRUE(run("ip link add qa0 type veth peer name qb0") && run("ip link set qa0 up") &&
                run("ip link set qb0 up"));
    PacketSocket to("qa0", query_link("qa0")->index);
    EXPECT_TRUE(to.mapped());
    ::usleep(100000); // the link settles
    for (const std::string mode : {"", "thread", "ring", "ring-qdisc"}) {
        SCOPED_TRACE(mode.empty() ? "in batches" : mode);
        // The receive ring does not change how frames leave.
        for (const bool mapped : {true, false}) {
            SCOPED_TRACE(mapped ? "receive ring" : "no receive ring");
            auto from = socket_sending(mode, "qb0", mapped);
            EXPECT_EQ(from->sends_from_ring(), mode.rfind("ring", 0) == 0);
            EXPECT_EQ(from->sends_on_thread(), mode == "thread");
            EXPECT_EQ(from->mapped(), mapped);
            EXPECT_EQ(from->unmapped_reason().empty(), mapped);
            marked_numbers(to);
            for (uint8_t i = 1; i <= 100; ++i) {
                const auto f = marked_frame(i);
                ASSERT_TRUE(from->queue(f.data(), f.size()));
            }
            // A full batch leaves without a flush; the rest waits for it.
            std::vector<uint8_t> seen;
            EXPECT_GE(arrived(to, seen, Edges::kBatch, 5000), Edges::kBatch);
            EXPECT_LT(arrived(to, seen, 100, 20), 100u);
            EXPECT_EQ(from->waiting_sends(), 100 - Edges::kBatch);
            EXPECT_EQ(flushed(*from), 0u);
            EXPECT_EQ(from->waiting_sends(), 0u);
            // A frame above the link's MTU is not taken (said at once, or by the flush after
            // it); those queued after it still go.
            std::vector<uint8_t> big = marked_frame(200);
            big.resize(3000);
            const bool taken = from->queue(big.data(), big.size());
            const auto last = marked_frame(201);
            ASSERT_TRUE(from->queue(last.data(), last.size()));
            EXPECT_EQ(flushed(*from) + (taken ? 0 : 1), 1u);
            ASSERT_EQ(arrived(to, seen, 101, 5000), 101u);
            std::vector<uint8_t> expected;
            for (uint8_t i = 1; i <= 100; ++i)
                expected.push_back(i);
            expected.push_back(201);
            EXPECT_EQ(seen, expected);
            // Nothing the socket sent shows as a frame it failed to receive.
            EXPECT_EQ(from->take_kernel_drops(), 0u);
        }
    }
    // A frame longer than a slot of the ring leaves whole, between its neighbours.
    ASSERT_TRUE(run("ip link set qa0 mtu 9000") && run("ip link set qb0 mtu 9000"));
    for (const std::string mode : {"", "thread", "ring"}) {
        SCOPED_TRACE(mode.empty() ? "in batches" : mode);
        auto from = socket_sending(mode, "qb0");
        std::vector<uint8_t> jumbo = marked_frame(2);
        jumbo.resize(5000);
        for (size_t i = 21; i < jumbo.size(); ++i)
            jumbo[i] = static_cast<uint8_t>(i * 13);
        const auto one = marked_frame(1), three = marked_frame(3);
        marked_numbers(to);
        ASSERT_TRUE(from->queue(one.data(), one.size()));
        ASSERT_TRUE(from->queue(jumbo.data(), jumbo.size()));
        ASSERT_TRUE(from->queue(three.data(), three.size()));
        EXPECT_EQ(flushed(*from), 0u);
        ::usleep(20000);
        std::vector<std::vector<uint8_t>> got;
        uint8_t buf[9100];
        size_t n = 0;
        while (to.read(buf, sizeof buf, n) == ReadResult::Frame)
            if (n >= 21 && std::memcmp(buf + 14, "QLTEST", 6) == 0)
                got.emplace_back(buf, buf + n);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0][20], 1);
        EXPECT_EQ(got[1], jumbo);
        EXPECT_EQ(got[2][20], 3);
    }
}

TEST_F(NetnsEdges, FramesAnInterfaceWithoutCarrierRefusesAreCountedAndTheRingGoesOnAfter) {
    ASSERT_TRUE(run("ip link add qa0 type veth peer name qb0") && run("ip link set qa0 up") &&
                run("ip link set qb0 up"));
    PacketSocket to("qa0", query_link("qa0")->index);
    auto from = socket_sending("ring", "qb0");
    ASSERT_TRUE(from->sends_from_ring());
    ::usleep(100000);
    // The peer down: qb0 has no carrier, and the frames sent past its queue are refused.
    ASSERT_TRUE(run("ip link set qa0 down"));
    for (uint8_t i = 1; i <= 10; ++i) {
        const auto f = marked_frame(i);
        ASSERT_TRUE(from->queue(f.data(), f.size()));
    }
    EXPECT_EQ(from->flush(), 10u);
    EXPECT_EQ(from->take_kernel_drops(), 0u);
    // Back: the next frames leave, and no refused one with them.
    ASSERT_TRUE(run("ip link set qa0 up"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!query_link("qb0")->carrier && std::chrono::steady_clock::now() < until)
        ::usleep(10000);
    marked_numbers(to);
    for (uint8_t i = 11; i <= 13; ++i) {
        const auto f = marked_frame(i);
        ASSERT_TRUE(from->queue(f.data(), f.size()));
    }
    EXPECT_EQ(from->flush(), 0u);
    std::vector<uint8_t> seen;
    arrived(to, seen, 3, 5000);
    EXPECT_EQ(seen, (std::vector<uint8_t>{11, 12, 13}));
    EXPECT_EQ(from->take_kernel_drops(), 0u);
}
