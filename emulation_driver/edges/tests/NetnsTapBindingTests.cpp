// "tap:" bindings with real frames: the TAP the edges make, the lower interface they take
// and give back, and what follows the lower interface.
#include "EdgesLab.h"

using namespace quellin;
using namespace quellin::edge_ports;
using namespace quellin::edge_host;
using namespace quellin::edge_bindings;
using namespace quellin::edges_test;

TEST_F(NetnsEdges, FramesCrossBothEdgesAndTheTapMirrorsTheLowerInterface) {
    EXPECT_FALSE(query_link(kLower)); // the station's stack no longer sees it
    EXPECT_NE(netnslab::run_checked("", {"ip", "-j", "link", "show", kTap})
                  .find("\"txqlen\":" + std::to_string(Edges::kTapQueueLength)),
              std::string::npos);
    const auto lower = held_link(held, kLower);
    const auto tap = query_link(kTap);
    ASSERT_TRUE(lower && tap);
    EXPECT_EQ(tap->mac, lower->mac);
    EXPECT_EQ(tap->mtu, lower->mtu);

    open_ports();
    EXPECT_EQ(cross(*stationPort, *peerPort, 20).size(), 20u); // station -> network
    EXPECT_EQ(cross(*peerPort, *stationPort, 20).size(), 20u); // network -> station
    const auto v = edges->adapters()[0];
    EXPECT_EQ(v.number, 1);
    EXPECT_GE(v.counters.stationFrames, 20u);
    EXPECT_GE(v.counters.lowerFrames, 20u);
    EXPECT_EQ(v.counters.failedSends, 0u);
    EXPECT_EQ(edges->refused_receives(1), 0u);
    EXPECT_EQ(edges->last_receive_free(), kPool);

    // A new MTU on the lower interface reaches the TAP, up to what a frame buffer holds.
    ASSERT_TRUE(run_held(std::string("link set ") + kLower + " mtu 1400"));
    EXPECT_TRUE(loop.run_until([] { return query_link(kTap)->mtu == 1400; }));
    edges->limit_station_mtu(2000);
    ASSERT_TRUE(run_held(std::string("link set ") + kLower + " mtu 9000"));
    EXPECT_TRUE(loop.run_until([] { return query_link(kTap)->mtu == 2000; }));
}

TEST_F(NetnsEdges, WithHelperThreadsFramesCrossInOrderAndAStopLosesNone) {
    // The TAP read on a thread of its own (always, or when the data path falls behind), the
    // lower side sent on one, both.
    for (const auto& [reader, sender] :
         {std::pair{"on", ""}, std::pair{"busy", ""}, std::pair{"", "on"}, std::pair{"on", "on"}}) {
        SCOPED_TRACE(std::string("reader ") + reader + ", sender " + sender);
        edges->stop();
        ::setenv("QUELLIN_TAP_READER", reader, 1);
        ::setenv("QUELLIN_SEND_THREAD", sender, 1);
        const bool started = edges->start({Binding{StationKind::Tap, kTap, kLower}});
        ::unsetenv("QUELLIN_TAP_READER");
        ::unsetenv("QUELLIN_SEND_THREAD");
        ASSERT_TRUE(started);
        ASSERT_TRUE(run(std::string("ip link set ") + kTap + " up"));
        ASSERT_TRUE(media_becomes(true));
        open_ports();
        std::vector<uint8_t> expected(200);
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<uint8_t>(i + 1);
        EXPECT_EQ(cross(*stationPort, *peerPort, 200), expected); // station -> network
        EXPECT_EQ(cross(*peerPort, *stationPort, 20).size(), 20u);
        // What the station sent just before the stop still leaves through the lower side.
        for (uint8_t i = 1; i <= 50; ++i) {
            const auto f = marked_frame(i);
            stationPort->write(f.data(), f.size());
        }
        edges->stop();
        std::vector<uint8_t> seen;
        loop.run_until(
            [&] {
                for (auto n : marked_numbers(*peerPort))
                    seen.push_back(n);
                return seen.size() >= 50;
            },
            1000);
        EXPECT_EQ(seen.size(), 50u);
    }
}

TEST_F(NetnsEdges, CarrierIsMirroredAndAnInterfaceDownRefusesSends) {
    open_ports();
    // Station frames still queued on the TAP when the cable is pulled are refused: the
    // link news is handled first, then the TAP is read.
    auto queue_on_tap = [&](int count) {
        for (uint8_t i = 1; i <= count; ++i) {
            const auto f = marked_frame(i);
            ASSERT_TRUE(stationPort->write(f.data(), f.size()));
        }
    };
    queue_on_tap(5);
    // Only the link news, polled by hand: the TAP is not read meanwhile.
    auto links_until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            edges->on_links_ready();
            edges->on_held_links_ready(0);
            ::usleep(10000);
        }
        return done();
    };
    ASSERT_TRUE(run(std::string("ip link set ") + kPeer + " down"));
    EXPECT_TRUE(links_until([&] { return !edges->adapters()[0].mediaConnected; }));
    EXPECT_TRUE(edges->adapters()[0].powered);
    edges->on_station_ready(0);
    // The station's own kernel may have queued a frame or two of its own as well.
    const uint64_t failed = edges->adapters()[0].counters.failedSends;
    EXPECT_GE(failed, 5u);
    EXPECT_TRUE(media_becomes(false)); // and the TAP lost its carrier
    loop.pump(100);
    EXPECT_TRUE(marked_numbers(*peerPort).empty());

    ASSERT_TRUE(run(std::string("ip link set ") + kPeer + " up"));
    EXPECT_TRUE(media_becomes(true));
    EXPECT_EQ(cross(*stationPort, *peerPort, 5).size(), 5u);

    // Administratively down: not powered, sends fail and nothing reaches the engine.
    const uint32_t freeBefore = rte_free_descriptors(rte_adapter(1), 0);
    queue_on_tap(5);
    ASSERT_TRUE(run_held(std::string("link set ") + kLower + " down"));
    EXPECT_TRUE(links_until([&] { return !edges->adapters()[0].powered; }));
    edges->on_station_ready(0);
    EXPECT_GE(edges->adapters()[0].counters.failedSends, failed + 5);
    EXPECT_EQ(rte_free_descriptors(rte_adapter(1), 0), freeBefore);
    EXPECT_EQ(rte_refused(rte_adapter(1), 0), 0u);
    EXPECT_TRUE(media_becomes(false));
    loop.pump(100);
    EXPECT_TRUE(marked_numbers(*peerPort).empty());

    ASSERT_TRUE(run_held(std::string("link set ") + kLower + " up"));
    EXPECT_TRUE(media_becomes(true));
    EXPECT_TRUE(edges->adapters()[0].powered);
    EXPECT_EQ(cross(*peerPort, *stationPort, 5).size(), 5u);
}

TEST_F(NetnsEdges, ALowerInterfaceThatGoesUnbindsAndOneThatComesBackRebinds) {
    const size_t fdsBound = open_descriptors();
    ASSERT_TRUE(run(std::string("ip link del ") + kPeer)); // and its held end with it
    EXPECT_TRUE(loop.run_until([&] { return edges->bound_count() == 0; }));
    EXPECT_EQ(rte_adapter_count(), 0u);
    const auto tap = query_link(kTap);
    ASSERT_TRUE(tap); // the station keeps its interface, without carrier
    EXPECT_FALSE(tap->carrier);
    // Nothing is left to give back: the namespace and the record went with it.
    EXPECT_TRUE(edges->adapters()[0].heldNamespace.empty());
    EXPECT_LT(open_named_netns(held), 0);
    EXPECT_TRUE(records.names().empty());

    ASSERT_TRUE(make_veth(1400));
    EXPECT_TRUE(loop.run_until([&] { return edges->bound_count() == 1; }));
    EXPECT_EQ(edges->adapters()[0].number, 1);
    EXPECT_EQ(query_link(kTap)->mtu, 1400u); // the TAP that stayed follows the new interface
    EXPECT_FALSE(query_link(kLower));        // taken again
    EXPECT_TRUE(media_becomes(true));
    EXPECT_EQ(open_descriptors(), fdsBound); // the old lower socket and monitor were closed
    open_ports();
    EXPECT_EQ(cross(*stationPort, *peerPort, 5).size(), 5u);
    EXPECT_EQ(cross(*peerPort, *stationPort, 5).size(), 5u);
}

TEST_F(NetnsEdges, UnbindingFreesThePacketsTheEngineHolds) {
    // A slow entry link: the station's packets wait in the engine's first queue.
    ASSERT_TRUE(play(24)); // 2.4 kbit/s, the least a block may ask: 1,000 bytes take 3.3 s

    open_ports();
    for (uint8_t i = 0; i < 8; ++i) {
        const auto f =
            test::ipv4_frame(test::ipv4(198, 18, 0, 1), test::ipv4(198, 18, 0, 2), 1000, i);
        ASSERT_TRUE(stationPort->write(f.data(), f.size()));
    }
    // All eight read before the unbind, or fewer would be freed.
    EXPECT_TRUE(loop.run_until([&] { return du_context().queues[0].length >= 8; }));
    EXPECT_LE(rte_free_descriptors(rte_adapter(1), 0), kPool - 8);

    ASSERT_TRUE(run(std::string("ip link del ") + kPeer));
    EXPECT_TRUE(loop.run_until([&] { return edges->bound_count() == 0; }));
    EXPECT_EQ(rte_adapter_count(), 0u); // the pools could go: every packet was back
    EXPECT_EQ(du_context().queues[0].length, 0u);
    EXPECT_EQ(rte_alloc_free_blocks(), rte_alloc_total_blocks());
    EXPECT_EQ(timers.armed(), 1u); // only the periodic tick
    // Ours at least: the station's kernel may have sent a frame of its own meanwhile.
    unsigned long freed = 0;
    std::string all;
    for (const auto& m : log) {
        const auto at = m.find(" queued packets freed");
        if (at != std::string::npos)
            freed = std::stoul(m.substr(m.rfind(' ', at - 1) + 1));
        all += m + "\n";
    }
    EXPECT_GE(freed, 8u) << all;
}

TEST_F(NetnsEdges, ASixteenthBindingWaitsForAFreeSlot) {
    edges->stop();
    std::vector<Binding> bindings;
    for (int i = 1; i <= 16; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(run("ip link add ql" + n + " type veth peer name qp" + n));
        bindings.push_back({StationKind::Tap, "qt" + n, "ql" + n});
    }
    ASSERT_TRUE(edges->start(bindings));
    EXPECT_EQ(edges->bound_count(), 15u);
    const auto views = edges->adapters();
    EXPECT_EQ(views[14].number, 15);
    EXPECT_EQ(views[15].number, 0);
    EXPECT_FALSE(query_link("qt16")); // no TAP for a refused binding
    bool reported = false;
    for (const auto& m : log)
        reported |= m.find("tap:qt16=ql16: not bound: all 15 adapter slots") == 0;
    EXPECT_TRUE(reported);

    EXPECT_FALSE(query_link("ql3")); // held
    EXPECT_TRUE(query_link("ql16")); // left alone
    ASSERT_TRUE(run("ip link del qp3"));
    EXPECT_TRUE(loop.run_until([&] { return edges->adapters()[15].number == 3; }));
    EXPECT_EQ(edges->adapters()[2].number, 0);
    EXPECT_EQ(edges->bound_count(), 15u);
    EXPECT_TRUE(query_link("qt16"));
}

TEST_F(NetnsEdges, ATapDeletedUnderTheDaemonUnbindsAndIsMadeAnew) {
    const size_t fdsBound = open_descriptors();
    // The news of the binding itself (its packet socket made the lower interface
    // promiscuous) is taken first: news of the lower interface binds the adapter anew.
    loop.run_until([] { return false; }, 200);
    ASSERT_TRUE(run(std::string("ip link del ") + kTap));
    EXPECT_TRUE(loop.run_until([&] { return edges->bound_count() == 0; })) << all_log();
    EXPECT_EQ(rte_adapter_count(), 0u);
    EXPECT_EQ(loop.watched(), 3u); // the link monitors and the flush event: the dead TAP is let go

    ASSERT_TRUE(run_held(std::string("link set ") + kLower + " mtu 1450"));
    EXPECT_TRUE(loop.run_until([&] {
        const auto tap = query_link(kTap);
        return edges->bound_count() == 1 && tap && tap->mtu == 1450;
    }));
    ASSERT_TRUE(run(std::string("ip link set ") + kTap + " up"));
    ASSERT_TRUE(media_becomes(true));
    EXPECT_EQ(open_descriptors(), fdsBound); // neither the dead TAP nor its socket stay open
    open_ports();
    EXPECT_EQ(cross(*stationPort, *peerPort, 5).size(), 5u);
}

TEST_F(NetnsEdges, HostileFramesNeitherCrashNorLeakAndVlanTagsSurvive) {
    // Emulation plays with unlimited links, so every frame meets the classifier.
    ASSERT_TRUE(play(wire::pb::kUnlimitedBandwidth));
    open_ports();

    const uint32_t a = test::ipv4(198, 18, 0, 1);
    const uint32_t b = test::ipv4(198, 18, 0, 2);
    std::vector<std::vector<uint8_t>> hostile;
    hostile.push_back(std::vector<uint8_t>(14, 0xFF)); // a bare link header
    hostile.push_back(test::ipv4_frame(a, b, 20));     // no transport header
    auto lying = test::ipv4_frame(a, b, 40);
    lying[14] = 0x4F;                // header longer than the packet
    test::put_be16(lying, 16, 1500); // total length beyond the frame
    hostile.push_back(lying);
    auto fragment = test::ipv4_frame(a, b, 60);
    test::put_be16(fragment, 20, 0x2000 | 0x1FFF); // last possible offset, more
    hostile.push_back(fragment);
    auto snap = test::snap_ipv4_frame(a, b, 24);
    snap.resize(30); // SNAP cut inside the IP header
    hostile.push_back(snap);
    auto v6 = test::ipv6_frame({0x20, 0x01, 0, 2},
                               {0x20, 0x01, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 8);
    v6[20] = 0; // hop-by-hop header, cut short
    hostile.push_back(v6);
    std::vector<uint8_t> garbage(1514);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    test::put_be16(garbage, 12, 0x0800);
    hostile.push_back(garbage);
    auto tagged = test::ipv4_frame(a, b, 100); // VLAN tag before an IPv4 packet
    tagged.insert(tagged.begin() + 12, {0x81, 0x00, 0x00, 0x07});
    hostile.push_back(tagged);
    for (int round = 0; round < 4; ++round)
        for (const auto& f : hostile) {
            stationPort->write(f.data(), f.size());
            peerPort->write(f.data(), f.size());
        }
    loop.pump(200);

    // Still working afterwards, and a VLAN-tagged frame from the network keeps its tag.
    EXPECT_EQ(cross(*stationPort, *peerPort, 5).size(), 5u);
    auto marked = marked_frame(9);
    marked.insert(marked.begin() + 12, {0x81, 0x00, 0x20, 0x05}); // priority 1, VLAN 5
    ASSERT_TRUE(peerPort->write(marked.data(), marked.size()));
    bool tagSeen = false;
    EXPECT_TRUE(loop.run_until([&] {
        uint8_t buf[2048];
        size_t n = 0;
        while (stationPort->read(buf, sizeof buf, n) == ReadResult::Frame)
            if (n >= 25 && std::memcmp(buf + 18, "QLTEST", 6) == 0)
                tagSeen = buf[12] == 0x81 && buf[13] == 0x00 && buf[14] == 0x20 && buf[15] == 0x05;
        return tagSeen;
    }));

    // Every descriptor came back.
    EXPECT_TRUE(loop.run_until([&] {
        return rte_free_descriptors(rte_adapter(1), 0) == kPool &&
               rte_free_descriptors(rte_adapter(1), 1) == kPool;
    }));
}

TEST_F(NetnsEdges, TheTapTakesTheLowerInterfacesConfigurationAndAStopGivesItAllBack) {
    edges->stop();
    ASSERT_TRUE(query_link(kLower)) << "the stop gave the lower interface back";
    ASSERT_TRUE(
        run(std::string("ip addr add 198.18.0.1/24 dev ") + kLower) &&
        run(std::string("ip addr add 2001:2::1/64 dev ") + kLower + " nodad") &&
        run(std::string("ip addr add 2001:2::1:2/64 dev ") + kLower +
            " nodad valid_lft 3600 preferred_lft 1800") &&
        run(std::string("ip addr add 198.18.5.1/24 dev ") + kLower + " label " + kLower + ":web") &&
        run(std::string("ip route add 198.18.9.0/24 via 198.18.0.2 dev ") + kLower + " metric 7") &&
        run(std::string("ip route add 198.18.10.0/24 dev ") + kLower + " table 100") &&
        run(std::string("ip neigh add 198.18.0.9 lladdr 02:00:00:00:00:09 dev ") + kLower) &&
        run(std::string("sysctl -qw net.ipv4.conf.") + kLower + ".rp_filter=2"));
    ASSERT_TRUE(run(std::string("ip link set ") + kLower + " promisc on"));
    ASSERT_TRUE(settled());
    const std::string before = netnslab::interface_snapshot("", kLower);
    const auto featuresBefore = read_features(kLower);

    ASSERT_TRUE(edges->start({Binding{StationKind::Tap, kTap, kLower}}));
    ASSERT_EQ(edges->bound_count(), 1u);
    held = edges->adapters()[0].heldNamespace;
    EXPECT_FALSE(query_link(kLower));
    // What is to be given back was written down, and holds the configuration.
    std::string why;
    const auto record = records.load(kLower, why);
    ASSERT_TRUE(record) << why;
    EXPECT_EQ(record->kind, RecordKind::Held);
    EXPECT_EQ(record->namespaceName, held);
    EXPECT_EQ(record->settings.addresses.size(), 5u); // with the link-local one
    // The TAP has the addresses, lifetimes, label, routes, neighbour and sysctl.
    const auto tapAddresses = netnslab::run_checked("", {"ip", "addr", "show", "dev", kTap});
    for (const char* a : {"198.18.0.1/24", "2001:2::1/64", "2001:2::1:2/64", "qtap0:web"})
        EXPECT_NE(tapAddresses.find(a), std::string::npos) << a << "\n" << tapAddresses;
    const auto lifetimes = netnslab::address_lifetimes("", kTap);
    EXPECT_GT(lifetimes.at("2001:2::1:2").valid, 3500u);
    EXPECT_LE(lifetimes.at("2001:2::1:2").valid, 3600u);
    const auto routes = netnslab::run_checked("", {"ip", "route", "show", "table", "all"});
    EXPECT_NE(routes.find("198.18.9.0/24 via 198.18.0.2 dev qtap0 metric 7"), std::string::npos)
        << routes;
    EXPECT_NE(routes.find("198.18.10.0/24 dev qtap0 table 100"), std::string::npos) << routes;
    EXPECT_NE(netnslab::run_checked("", {"ip", "neigh", "show", "dev", kTap}).find("198.18.0.9"),
              std::string::npos)
        << all_log();
    EXPECT_EQ(netnslab::run_checked("", {"sysctl", "-n", "net.ipv4.conf.qtap0.rp_filter"}), "2\n");
    // Where it is held, the lower interface is up, without IPv6 and without coalescing.
    const auto there = held_link(held, kLower);
    ASSERT_TRUE(there);
    EXPECT_TRUE(there->adminUp);

    edges->stop();
    EXPECT_EQ(settled_snapshot(before), before);
    EXPECT_EQ(read_features(kLower), featuresBefore);
    EXPECT_FALSE(query_link(kTap));
    EXPECT_LT(open_named_netns(held), 0);
    EXPECT_TRUE(records.names().empty());
}

TEST_F(NetnsEdges, ATapNameInUseIsSaidOnceAndCostsTheStationNothing) {
    edges->stop();
    ASSERT_TRUE(run("ip link add qbusy0 type veth peer name qbusy1"));
    ASSERT_TRUE(edges->start({Binding{StationKind::Tap, "qbusy0", kLower}}));
    EXPECT_EQ(edges->bound_count(), 0u);
    // Link news keeps coming; the binding is tried on each and said once.
    for (int i = 0; i < 20; ++i) {
        run(std::string("ip link set ") + kPeer + (i % 2 ? " up" : " down"));
        loop.pump(20);
    }
    size_t said = 0;
    for (const auto& m : log)
        said += m.find("tap:qbusy0=qlow0: not bound: cannot make the TAP qbusy0") == 0;
    EXPECT_EQ(said, 1u);
    EXPECT_TRUE(query_link(kLower)); // never taken
    EXPECT_TRUE(records.names().empty());
}

// A persistent TAP of that name (a virtual machine's, or one `ip tuntap add` left) is
// someone else's: neither attached nor changed, and the lower interface stays.
TEST_F(NetnsEdges, APersistentTapOfTheNameIsNeitherTakenNorChanged) {
    edges->stop();
    ASSERT_TRUE(run("ip tuntap add dev qvm0 mode tap") &&
                run("ip addr add 198.18.7.1/24 dev qvm0"));
    const std::string before =
        netnslab::run_checked("", {"ip", "-d", "-j", "link", "show", "qvm0"});
    ASSERT_NE(before.find("\"persist\":true"), std::string::npos) << before;
    ASSERT_TRUE(edges->start({Binding{StationKind::Tap, "qvm0", kLower}}));
    EXPECT_EQ(edges->bound_count(), 0u);
    EXPECT_NE(all_log().find("tap:qvm0=qlow0: not bound: cannot make the TAP qvm0"),
              std::string::npos)
        << all_log();
    EXPECT_TRUE(query_link(kLower)); // never taken
    EXPECT_TRUE(records.names().empty());
    edges->stop();
    EXPECT_EQ(netnslab::run_checked("", {"ip", "-d", "-j", "link", "show", "qvm0"}), before);
    EXPECT_NE(
        netnslab::run_checked("", {"ip", "addr", "show", "dev", "qvm0"}).find("198.18.7.1/24"),
        std::string::npos);
}
