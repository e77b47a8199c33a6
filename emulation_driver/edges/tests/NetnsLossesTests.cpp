// What the edges lose of real frames and say: pool-floor drops, kernel drops, frames a side
// did not take; and the bounded batches of the ready handlers.
#include "EdgesLab.h"

#include "QuellinDaemonBase/ThreadPolicy.h"
#include "QuellinEdgePorts/SendThread.h"

using namespace quellin;
using namespace quellin::edge_ports;
using namespace quellin::edge_host;
using namespace quellin::edge_bindings;
using namespace quellin::edges_test;

TEST_F(NetnsEdges, PacketsDroppedAtThePoolFloorAreCountedAndReported) {
    // 2.4 kbit/s, the least a block may ask: 1,000 bytes take 3.3 s, so the station's
    // packets stay in the entry queue.
    ASSERT_TRUE(play(24));
    open_ports();
    const int sent = 70;
    for (int i = 0; i < sent; ++i) {
        const auto f = test::ipv4_frame(test::ipv4(198, 18, 0, 1), test::ipv4(198, 18, 0, 2), 1000,
                                        static_cast<uint8_t>(i));
        ASSERT_TRUE(stationPort->write(f.data(), f.size()));
    }
    EXPECT_TRUE(loop.run_until([&] { return edges->adapters()[0].counters.stationFrames >= 70; }));
    // The pool keeps its 10 descriptors: 53 wait, the rest are dropped.
    const auto c = edges->adapters()[0].counters;
    EXPECT_GE(c.poolFloorDrops[0], 17u);
    // Every one of ours either waits or was counted (the station's own frames may add some).
    const uint64_t accounted = du_context().queues[0].length + c.poolFloorDrops[0] + c.refused[0];
    EXPECT_GE(accounted, 70u);
    EXPECT_LE(accounted, c.stationFrames);
    EXPECT_EQ(edges->packets_lost(), c.poolFloorDrops[0] + c.refused[0]);
    log.clear();
    edges->report_losses();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("tap:qtap0=qlow0: packets from the station lost, " +
                          std::to_string(c.poolFloorDrops[0]) +
                          " dropped with the packet pool at its floor of 10 free descriptors"),
              std::string::npos)
        << log[0];
    // Said once: nothing new, nothing said.
    edges->report_losses();
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(NetnsEdges, BothReadPathsForwardAndCountWhatTheKernelDroppedUnread) {
    for (const bool rings : {true, false}) {
        SCOPED_TRACE(rings ? "through the ring" : "one frame per call");
        if (!rings)
            restart_edges(false);
        open_ports();
        EXPECT_EQ(cross(*stationPort, *peerPort, 5).size(), 5u);
        EXPECT_EQ(cross(*peerPort, *stationPort, 5).size(), 5u);
        // More full-size frames than the ring or the receive buffer holds, while the edges
        // do not read.
        const auto before = edges->adapters()[0].counters;
        auto f = marked_frame(7);
        f.resize(1514, 0x5A);
        size_t sent = 0;
        for (int i = 0; i < 15000; ++i)
            sent += peerPort->write(f.data(), f.size()) ? 1 : 0;
        ASSERT_GE(sent, 12000u);
        uint64_t read = 0;
        loop.run_until([&] {
            const uint64_t now = edges->adapters()[0].counters.lowerFrames;
            const bool still = now != read;
            read = now;
            return !still && read > before.lowerFrames;
        });
        loop.pump(50);
        const auto c = edges->adapters()[0].counters;
        const uint64_t dropped = c.kernelDrops - before.kernelDrops;
        EXPECT_GE(dropped, 1000u);
        EXPECT_GE(c.lowerFrames - before.lowerFrames + dropped, sent);
        EXPECT_EQ(c.unread[1] - before.unread[1], dropped);
        log.clear();
        edges->report_losses();
        EXPECT_NE(all_log().find("packets from the network lost"), std::string::npos) << all_log();
        EXPECT_NE(all_log().find("dropped by the kernel before the daemon read them"),
                  std::string::npos);
    }
    EXPECT_EQ(all_log().find("no memory-mapped receive ring"), std::string::npos);
}

TEST_F(NetnsEdges, EachReadyCallServesOneBoundedBatchAndSendsItBeforeReturning) {
    open_ports();
    for (uint8_t i = 1; i <= 3 * Edges::kBatch; ++i) {
        const auto f = marked_frame(i);
        ASSERT_TRUE(stationPort->write(f.data(), f.size()));
        ASSERT_TRUE(peerPort->write(f.data(), f.size()));
    }
    ::usleep(20000); // the ring hands its block over a millisecond after the first frame
    const auto before = edges->adapters()[0].counters;
    edges->on_lower_ready(0);
    edges->on_station_ready(0);
    const auto c = edges->adapters()[0].counters;
    EXPECT_EQ(c.lowerFrames - before.lowerFrames, Edges::kBatch);
    EXPECT_EQ(c.stationFrames - before.stationFrames, Edges::kBatch);
    // The station's batch went out before the call returned (its own frames may be first).
    ::usleep(20000);
    EXPECT_GE(marked_numbers(*peerPort).size(), Edges::kBatch - 8);
    // The rest follows a batch a call.
    edges->on_lower_ready(0);
    EXPECT_EQ(edges->adapters()[0].counters.lowerFrames - c.lowerFrames, Edges::kBatch);
}

TEST_F(NetnsEdges, AProbeBehindASaturatingFlowWaitsBehindNoMoreThanABatchNotStarted) {
    open_ports();
    // A burst of full-size frames the lower side's sender cannot keep up with, then a probe.
    constexpr uint64_t kFlood = 3000;
    auto bulk = marked_frame(1);
    bulk.resize(1514, 0x5A);
    for (uint64_t i = 0; i < kFlood; ++i)
        ASSERT_TRUE(stationPort->write(bulk.data(), bulk.size()));
    const auto probe = marked_frame(2);
    ASSERT_TRUE(stationPort->write(probe.data(), probe.size()));
    // Served as the loop serves it, a batch a call, as fast as the calls come.
    const uint64_t before = edges->adapters()[0].counters.stationFrames;
    // With a send thread, the batches it holds are before them too.
    const uint64_t bound =
        Edges::kBatch *
        (SendThread::wanted(daemon_base::allowed_processors()) ? PacketSocket::kSendSlots : 1);
    uint64_t read = 0;
    for (int call = 0; read <= kFlood && call < 1000000; ++call) {
        edges->on_station_ready(0);
        const auto v = edges->adapters()[0];
        read = v.counters.stationFrames - before;
        // What was read, the probe too, waits behind no more than a batch not started.
        ASSERT_LE(v.lowerWaiting, bound) << "after " << read << " frames";
    }
    ASSERT_GT(read, kFlood);
    // Everything leaves, the probe last.
    std::vector<uint8_t> seen;
    loop.run_until(
        [&] {
            for (auto n : marked_numbers(*peerPort))
                seen.push_back(n);
            return seen.size() >= kFlood + 1;
        },
        3000);
    ASSERT_EQ(seen.size(), kFlood + 1);
    EXPECT_EQ(seen.back(), 2);
}

TEST_F(NetnsEdges, FramesTheStationsKernelDroppedOnTheTapAreCountedAndReported) {
    const auto tap = query_link(kTap);
    ASSERT_TRUE(tap);
    // The TAP was made with a deep queue; a short one shows what overflows it.
    ASSERT_TRUE(run(std::string("ip link set ") + kTap + " txqueuelen 10"));
    open_ports();
    // The station sends while the daemon does not read (its reader fills its ring first).
    for (size_t i = 1; i <= 100 + TapReader::kRingBytes / TapReader::kMinCharge; ++i) {
        const auto f = marked_frame(static_cast<uint8_t>(i));
        stationPort->write(f.data(), f.size());
    }
    loop.pump(100);
    log.clear();
    edges->report_losses();
    const auto c = edges->adapters()[0].counters;
    EXPECT_GE(c.unread[0], 80u);
    EXPECT_EQ(edges->packets_lost(), c.unread[0]);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("tap:qtap0=qlow0: packets from the station lost, " +
                          std::to_string(c.unread[0]) +
                          " dropped by the kernel before the daemon read them"),
              std::string::npos)
        << log[0];
    edges->report_losses(); // counted once
    EXPECT_EQ(edges->adapters()[0].counters.unread[0], c.unread[0]);
}

TEST_F(NetnsEdges, FramesDroppedOnATapMovedIntoTheStationsNamespaceAreCounted) {
    // As the station's own namespace holds the TAP: the daemon's has no link of its name.
    const std::string station = "qst" + std::to_string(::getpid());
    ASSERT_TRUE(run("ip netns add " + station));
    ASSERT_TRUE(run(std::string("ip link set ") + kTap + " netns " + station));
    ASSERT_TRUE(run("ip -n " + station + " link set " + kTap + " up txqueuelen 10"));
    const int netns = ::open(("/run/netns/" + station).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(netns, 0);
    {
        NetnsScope in(netns);
        ASSERT_TRUE(in.entered());
        PacketSocket port(kTap, query_link(kTap)->index);
        int one = 1;
        ::setsockopt(port.fd(), SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
        for (size_t i = 1; i <= 100 + TapReader::kRingBytes / TapReader::kMinCharge; ++i) {
            const auto f = marked_frame(static_cast<uint8_t>(i));
            port.write(f.data(), f.size());
        }
    }
    ::close(netns);
    loop.pump(100);
    edges->report_losses();
    const uint64_t unread = edges->adapters()[0].counters.unread[0];
    // Home again before the namespace goes, which would take the TAP with it.
    run("ip -n " + station + " link set " + kTap + " netns " + std::to_string(::getpid()));
    run("ip netns del " + station);
    EXPECT_GE(unread, 80u);
}

TEST_F(NetnsEdges, FramesASideDidNotTakeAreCountedAndReported) {
    open_ports();
    // A TAP that is down takes no frame for the station.
    ASSERT_TRUE(run(std::string("ip link set ") + kTap + " down"));
    for (uint8_t i = 1; i <= 20; ++i) {
        const auto f = marked_frame(i);
        ASSERT_TRUE(peerPort->write(f.data(), f.size()));
    }
    EXPECT_TRUE(loop.run_until([&] { return edges->adapters()[0].counters.lostWrites[1] >= 20; }));
    const auto c = edges->adapters()[0].counters;
    EXPECT_EQ(edges->packets_lost(), c.lostWrites[1]);
    const auto losses = edges->losses();
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].binding, "tap:qtap0=qlow0");
    EXPECT_EQ(losses[0].notTaken[1], c.lostWrites[1]);
    EXPECT_EQ(losses[0].notTaken[0] + losses[0].unread[1] + losses[0].poolFloor[1], 0u);
    log.clear();
    edges->report_losses();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("tap:qtap0=qlow0: packets from the network lost, " +
                          std::to_string(c.lostWrites[1]) + " not taken by " + kTap),
              std::string::npos)
        << log[0];
    EXPECT_EQ(log[0].find("PacketPoolSize"), std::string::npos) << log[0];
    edges->report_losses(); // said once
    EXPECT_EQ(log.size(), 1u);
    // The total outlives the stop, for the daemon's last line.
    const uint64_t lost = edges->packets_lost();
    edges->stop();
    EXPECT_EQ(edges->packets_lost(), lost);
}
