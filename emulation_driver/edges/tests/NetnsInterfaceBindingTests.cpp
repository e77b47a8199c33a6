// "if:" bindings with real frames: an interface of the station's as the station side, and
// the offload settings and records such a binding keeps and gives back.
#include "EdgesLab.h"

using namespace quellin;
using namespace quellin::edge_ports;
using namespace quellin::edge_host;
using namespace quellin::edge_bindings;
using namespace quellin::edges_test;

TEST_F(NetnsEdges, AnInterfaceCanServeAsTheStationSide) {
    // Bump in the wire: a second veth pair is the station's cable.
    edges->stop();
    ASSERT_TRUE(run("ip link add qst0 type veth peer name qhost0") && run("ip link set qst0 up") &&
                run("ip link set qhost0 up"));
    ASSERT_TRUE(edges->start({Binding{StationKind::Interface, "qst0", kLower}}));
    ASSERT_EQ(edges->bound_count(), 1u);
    EXPECT_TRUE(loop.run_until([&] { return edges->adapters()[0].mediaConnected; }));

    PacketSocket host("qhost0", query_link("qhost0")->index);
    peerPort = std::make_unique<PacketSocket>(kPeer, query_link(kPeer)->index);
    EXPECT_EQ(cross(host, *peerPort, 10).size(), 10u);
    EXPECT_EQ(cross(*peerPort, host, 10).size(), 10u);

    // The station interface going away unbinds as well.
    ASSERT_TRUE(run("ip link del qst0"));
    EXPECT_TRUE(loop.run_until([&] { return edges->bound_count() == 0; }));
    EXPECT_EQ(rte_adapter_count(), 0u);
}

TEST_F(NetnsEdges, AnInterfaceBindingGivesBackTheCoalescingItSwitchedOff) {
    edges->stop();
    ASSERT_TRUE(run("ip link add qst0 type veth peer name qhost0") && run("ip link set qst0 up") &&
                run("ip link set qhost0 up") && set_gro("qst0", true));
    const auto before = read_features("qst0");
    ASSERT_TRUE(before);
    ASSERT_TRUE(edges->start({Binding{StationKind::Interface, "qst0", kLower}}));
    ASSERT_EQ(edges->bound_count(), 1u);
    // Both interfaces stay where they are, their offloads on record.
    EXPECT_TRUE(query_link(kLower));
    EXPECT_TRUE(edges->adapters()[0].heldNamespace.empty());
    auto names = records.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"qlow0", "qst0"}));
    EXPECT_NE(read_features("qst0"), before); // receive coalescing off while bound
    // Unbound when the lower interface goes: the station side gets its offloads back.
    ASSERT_TRUE(run(std::string("ip link del ") + kPeer));
    EXPECT_TRUE(loop.run_until([&] { return edges->bound_count() == 0; }));
    EXPECT_EQ(read_features("qst0"), before);
    ASSERT_TRUE(make_veth());
    EXPECT_TRUE(loop.run_until([&] { return edges->bound_count() == 1; }));
    EXPECT_NE(read_features("qst0"), before);
    edges->stop();
    EXPECT_EQ(read_features("qst0"), before);
    EXPECT_TRUE(records.names().empty());
}

// An "if:" binding never writes over the record of an interface a running daemon keeps.
TEST_F(NetnsEdges, AnInterfaceBindingLeavesALiveDaemonsRecordAlone) {
    edges->stop();
    ASSERT_TRUE(run("ip link add qst0 type veth peer name qhost0") && run("ip link set qst0 up"));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        const std::string owner = self_owner();
        (void)!::write(pipeFds[1], owner.data(), owner.size());
        ::close(pipeFds[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[64] = {};
    ASSERT_GT(::read(pipeFds[0], buffer, sizeof buffer - 1), 0);
    ::close(pipeFds[0]);
    std::string error;
    auto captured = capture_settings("qst0", error);
    ASSERT_TRUE(captured) << error;
    RestoreRecord theirs;
    theirs.kind = RecordKind::Settings;
    theirs.owner = buffer;
    theirs.bootId = current_boot_id();
    theirs.stationNamespace = current_netns_id();
    theirs.settings = *captured;
    theirs.settings.features = {0x12345678};
    ASSERT_EQ(records.save(theirs), 0);

    ASSERT_TRUE(edges->start({Binding{StationKind::Interface, "qst0", kLower}}));
    EXPECT_EQ(edges->bound_count(), 0u);
    EXPECT_NE(all_log().find("if:qst0=qlow0: not bound: qst0 is in use by the daemon with "
                             "process id " +
                             std::to_string(other)),
              std::string::npos)
        << all_log();
    const auto kept = records.load("qst0", error);
    ASSERT_TRUE(kept) << error;
    EXPECT_EQ(kept->owner, theirs.owner);
    EXPECT_EQ(kept->settings.features, theirs.settings.features);
    edges->stop();
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    records.remove("qst0");
}
