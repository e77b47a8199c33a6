// The lab of the edges' tests with real frames, in a private network namespace: a veth pair
// stands for the lower interface and the network behind it, the edges make the TAP and take
// the lower interface into a namespace of their own. Needs root and /dev/net/tun; skips
// otherwise.
#pragma once

#include "QuellinEdgeBindings/Edges.h"
#include "QuellinEdgeHost/GiveBack.h"
#include "QuellinEdgeHost/HeldInterface.h"
#include "QuellinEdgeHost/Namespaces.h"
#include "QuellinEdgePorts/TapReader.h"

#include "PollWatch.h"

#include "quellin_engine/Engine.h"
#include "quellin_rte/TestSeams.h"
#include "quellin_test/Frames.h"
#include "quellin_wire/Checksum.h"

#include "NetnsLab/Inspect.h"
#include "TestSupport/TempDir.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <linux/ethtool.h>
#include <linux/if_addr.h>
#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <map>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quellin::edges_test {

using namespace quellin::edge_ports;
using namespace quellin::edge_host;
using namespace quellin::edge_bindings;

inline constexpr const char* kTap = "qtap0";
inline constexpr const char* kLower = "qlow0";
inline constexpr const char* kPeer = "qpeer0";
inline constexpr uint32_t kPool = 64;

inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Generic receive offload on or off, as `ethtool -K NAME gro on|off` does.
inline bool set_gro(const std::string& name, bool on) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ethtool_value v{};
    v.cmd = ETHTOOL_SGRO;
    v.data = on ? 1 : 0;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name.c_str());
    ifr.ifr_data = reinterpret_cast<char*>(&v);
    const bool ok = ::ioctl(fd, SIOCETHTOOL, &ifr) == 0;
    ::close(fd);
    return ok;
}

// The lower interface where the edges hold it.
inline std::optional<LinkState> held_link(const std::string& netns, const std::string& name) {
    const int fd = open_named_netns(netns);
    if (fd < 0)
        return std::nullopt;
    std::optional<LinkState> link;
    {
        NetnsScope in(fd);
        if (in.entered())
            link = query_link(name);
    }
    ::close(fd);
    return link;
}

// A test frame: broadcast, experimental ether type 0x88B5, a marker and a number.
inline std::vector<uint8_t> marked_frame(uint8_t number) {
    std::vector<uint8_t> f(60, 0);
    std::memset(f.data(), 0xFF, 6);
    f[6] = 0x02;
    f[11] = 0x99;
    f[12] = 0x88;
    f[13] = 0xB5;
    std::memcpy(f.data() + 14, "QLTEST", 6);
    f[20] = number;
    return f;
}

// Frames of ours a port has seen, by number.
inline std::vector<uint8_t> marked_numbers(PacketSocket& port) {
    std::vector<uint8_t> out;
    uint8_t buf[2048];
    size_t n = 0;
    while (port.read(buf, sizeof buf, n) == ReadResult::Frame)
        if (n >= 21 && std::memcmp(buf + 14, "QLTEST", 6) == 0)
            out.push_back(buf[20]);
    return out;
}

inline size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

class NetnsEdges : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/net/tun", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs root and /dev/net/tun";
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace";
        if (!run("ip link set lo up"))
            GTEST_SKIP() << "needs iproute2";
        ASSERT_TRUE(make_veth());

        RteConfig cfg;
        cfg.packetPoolSize = kPool;
        edges = std::make_unique<Edges>(loop, records,
                                        [this](int, const std::string& m) { log.push_back(m); });
        ASSERT_TRUE(rte_init(cfg, {&clock, &random, &timers, edges.get()}));
        ASSERT_TRUE(du_init());
        ASSERT_TRUE(edges->start({Binding{StationKind::Tap, kTap, kLower}}));
        ASSERT_EQ(edges->bound_count(), 1u);
        ASSERT_TRUE(run(std::string("ip link set ") + kTap + " up"));
        ASSERT_TRUE(media_becomes(true));
        held = edges->adapters()[0].heldNamespace;
        ASSERT_FALSE(held.empty());
    }
    void TearDown() override {
        if (edges)
            edges->stop(); // before the engine and the packet layer go
        // What a failed test left holding an interface of this process's.
        const std::string mine = "quellin-" + std::to_string(::getpid()) + "-";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(kNetnsFolder, ec))
            if (e.path().filename().string().rfind(mine, 0) == 0)
                delete_named_netns(e.path().filename().string());
        stationPort.reset();
        peerPort.reset();
        if (rte_initialised()) {
            du_shutdown();
            rte_shutdown();
        }
    }

    static bool make_veth(int mtu = 1500) {
        return run(std::string("ip link add ") + kLower + " mtu " + std::to_string(mtu) +
                   " type veth peer name " + kPeer) &&
               run(std::string("ip link set ") + kLower + " up") &&
               run(std::string("ip link set ") + kPeer + " up");
    }

    std::string all_log() const {
        std::string all;
        for (const auto& m : log)
            all += m + "\n";
        return all;
    }
    // The lower interface is up and no address of the namespace (its peer's included) is
    // still tentative.
    static bool settled() {
        for (int i = 0; i < 300; ++i) {
            const auto r = netnslab::run("", {"ip", "address", "show"});
            const auto lower = netnslab::run("", {"ip", "link", "show", "dev", kLower});
            if (r.ok() && r.out.find("tentative") == std::string::npos &&
                lower.out.find("LOWER_UP") != std::string::npos)
                return true;
            ::usleep(10000);
        }
        return false;
    }

    // The lower interface's configuration once the kernel has finished bringing it up (its
    // link-local route and address settle a moment after the link).
    static std::string settled_snapshot(const std::string& expected) {
        std::string now;
        for (int i = 0; i < 50; ++i) {
            if (settled())
                now = netnslab::interface_snapshot("", kLower);
            if (now == expected)
                break;
            ::usleep(20000);
        }
        return now;
    }

    // The owner of a record whose daemon has gone: this process id, with the start time of
    // another process that had it.
    static std::string gone_owner() { return std::to_string(::getpid()) + " 1"; }

    // An `ip` command in the namespace that holds the lower interface.
    bool run_held(const std::string& args) const { return run("ip -n " + held + " " + args); }

    bool media_becomes(bool on) {
        return loop.run_until([&] {
            const auto tap = query_link(kTap);
            return edges->adapters()[0].mediaConnected == on && tap && tap->carrier == on;
        });
    }

    // The edges made anew, reading their packet sockets through rings or one frame per call.
    void restart_edges(bool rings) {
        edges->stop();
        du_shutdown();
        rte_shutdown();
        RteConfig cfg;
        cfg.packetPoolSize = kPool;
        edges = std::make_unique<Edges>(loop, records,
                                        [this](int, const std::string& m) { log.push_back(m); });
        edges->use_rings(rings);
        ASSERT_TRUE(rte_init(cfg, {&clock, &random, &timers, edges.get()}));
        ASSERT_TRUE(du_init());
        ASSERT_TRUE(edges->start({Binding{StationKind::Tap, kTap, kLower}}));
        ASSERT_TRUE(run(std::string("ip link set ") + kTap + " up"));
        ASSERT_TRUE(media_becomes(true));
        held = edges->adapters()[0].heldNamespace;
    }

    // Plays a block for adapter 1 whose east exit runs at `eastOut` (in 100 bit/s).
    static bool play(uint32_t eastOut) {
        wire::DriverPlayBlock block;
        block.setAdapterNumber(1);
        block.setAdapterAddress(test::ipv4(198, 18, 0, 1));
        block.setEastOut(eastOut);
        block.setEastIn(wire::pb::kUnlimitedBandwidth);
        block.setWestOut(wire::pb::kUnlimitedBandwidth);
        block.setWestIn(wire::pb::kUnlimitedBandwidth);
        block.setEastBucketSize(wire::pb::kUnlimitedBucket);
        block.setWestBucketSize(wire::pb::kUnlimitedBucket);
        if (du_load_play_block(block.data(), block.size(),
                               wire::internet_checksum(block.data(), block.size())) != 0)
            return false;
        du_play();
        du_set_bypass(false);
        return true;
    }

    // Test ports: the station's view of the TAP, and the network behind the lower side.
    void open_ports() {
        stationPort = std::make_unique<PacketSocket>(kTap, query_link(kTap)->index);
        peerPort = std::make_unique<PacketSocket>(kPeer, query_link(kPeer)->index);
        // Straight to the device: a queueing discipline just reactivated after a carrier
        // change may still drop what is sent.
        int one = 1;
        ::setsockopt(stationPort->fd(), SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
        ::setsockopt(peerPort->fd(), SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
    }

    // Sends frames 1..count on `from` and collects the numbers that reach `to`.
    std::vector<uint8_t> cross(PacketSocket& from, PacketSocket& to, uint8_t count) {
        std::vector<uint8_t> seen;
        for (uint8_t i = 1; i <= count; ++i) {
            const auto f = marked_frame(i);
            EXPECT_TRUE(from.write(f.data(), f.size()));
        }
        loop.run_until(
            [&] {
                for (auto n : marked_numbers(to))
                    seen.push_back(n);
                return seen.size() >= count;
            },
            1500);
        return seen;
    }

    testsupport::TempDir dir{"edges"};
    platform::registry::Registry registry{dir.str()};
    RestoreRecords records{registry};
    std::string held; // the namespace that holds the lower interface
    PollWatch loop;
    rte::test::VirtualClock clock;
    rte::SeededRandom random;
    rte::test::ManualTimers timers{clock};
    std::unique_ptr<Edges> edges;
    std::unique_ptr<PacketSocket> stationPort;
    std::unique_ptr<PacketSocket> peerPort;
    std::vector<std::string> log;
};

} // namespace quellin::edges_test
