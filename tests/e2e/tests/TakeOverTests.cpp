// The moments the daemon takes eth0 over and gives it back, on the workstation of
// WorkstationLab: a card unplugged and plugged in again under a bound daemon, a paced UDP
// flow across the take-over and the give-back, and a daemon that waits for the eth0
// another holds when that one is killed.
#include "WorkstationLab.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

using namespace netnslab;
using namespace e2e;

namespace {

class TakeOver : public WorkstationLab {
protected:
    TakeOver() { quellin = QUELLIN_BINARY; }

    // eth0 unplugged and plugged in again: the pair deleted and made anew with the same
    // hardware addresses, eth0 up at once and its carrier `carrierAfter` later, as a card
    // negotiates its link.
    void replug(const std::string& mac, const std::string& peerMac,
                std::chrono::milliseconds carrierAfter) {
        run_checked(nw, {"ip", "link", "del", "nw0"});
        run_checked("", {"ip", "link", "add", kEth, "address", mac, "netns", ws, "up", "type",
                         "veth", "peer", "name", "nw0", "address", peerMac, "netns", nw});
        run_checked(nw, {"ip", "addr", "add", std::string(kNwV4) + "/24", "dev", "nw0"});
        run_checked(nw, {"ip", "addr", "add", std::string(kNwV6) + "/64", "dev", "nw0"});
        std::this_thread::sleep_for(carrierAfter);
        run_checked(nw, {"ip", "link", "set", "nw0", "up"});
    }

    // ql0 has its carrier and the daemon holds an eth0 with its link up.
    bool carried(pid_t daemon, std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            const RunResult tap = run(ws, {"ip", "link", "show", "dev", kTap});
            if (tap.ok() && tap.out.find("LOWER_UP") != std::string::npos &&
                link_exists(held_namespace(daemon), kEth))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // A snapshot without what a new interface of the same kind numbers otherwise.
    static std::string without_numbers(const std::string& snapshot) {
        static const std::regex numbers(R"re("(ifindex|link_index|link_netnsid)":[0-9]+)re");
        return std::regex_replace(snapshot, numbers, "\"$1\":N");
    }

    // A flow from the workstation to the network of 1,000 datagrams a second, for `count`.
    std::future<UdpResult> paced_flow(uint64_t count, int port) {
        UdpFlow f = udp(ws, nw, kNwV4, count, 1000, 100, port);
        f.timeout = Millis(30000);
        return std::async(std::launch::async, [f] { return run_udp(f); });
    }

    static std::string text(const Report& r) {
        std::string out = r.kind;
        for (const auto& [key, value] : r.fields)
            out += " " + key + "=" + value;
        return out;
    }
};

} // namespace

// The card comes back with its link up at once, round after round: the daemon takes it, ql0
// gets its carrier and the station reaches the network; at the stop eth0 comes back with
// the station's addresses, routes and settings, not the newcomer's empty state.
TEST_F(TakeOver, ARepluggedEth0IsTakenWithItsCarrierAndTheStopGivesBackTheStations) {
    const std::string mac = mac_address(ws, kEth);
    const std::string peerMac = mac_address(nw, "nw0");
    Process& daemon = start_daemon();
    ASSERT_TRUE(taken_over()) << log_text();
    ASSERT_TRUE(carried(daemon.pid(), std::chrono::seconds(5))) << log_text();
    for (int round = 0; round < 16; ++round) {
        replug(mac, peerMac, std::chrono::milliseconds(round * 3));
        ASSERT_TRUE(carried(daemon.pid(), std::chrono::seconds(5)))
            << "round " << round << "\n"
            << run(ws, {"ip", "link"}).out << log_text();
        EXPECT_EQ(ping(ws, kNwV4, 2, 50).received, 2) << "round " << round;
    }
    EXPECT_EQ(daemon.stop(Millis(10000)).status, 0);
    std::string after;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end &&
           without_numbers(after) != without_numbers(before)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = interface_snapshot(ws, kEth);
    }
    EXPECT_EQ(without_numbers(after), without_numbers(before)) << log_text();
    EXPECT_FALSE(link_exists(ws, kTap));
    EXPECT_EQ(ping(ws, kNwV4, 2, 50).received, 2);
}

// A sender of 1,000 datagrams a second across the take-over and across the give-back: no
// send fails for want of a route and hardly a datagram is lost.
TEST_F(TakeOver, APacedUdpFlowCrossesTheTakeOverAndTheGiveBack) {
    auto bind = paced_flow(2500, 47600);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Process& daemon = start_daemon();
    ASSERT_TRUE(taken_over()) << log_text();
    const UdpResult atBind = bind.get();
    RecordProperty("lost_at_bind", std::to_string(atBind.recv.count("lost")));
    EXPECT_EQ(atBind.send.count("errors"), 0u) << text(atBind.send);
    EXPECT_GE(atBind.recv.count("received"), 2500u - 5) << text(atBind.recv) << "\n" << log_text();

    auto unbind = paced_flow(2500, 47601);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(daemon.stop(Millis(10000)).status, 0);
    const UdpResult atUnbind = unbind.get();
    RecordProperty("lost_at_unbind", std::to_string(atUnbind.recv.count("lost")));
    EXPECT_EQ(atUnbind.send.count("errors"), 0u) << text(atUnbind.send);
    EXPECT_GE(atUnbind.recv.count("received"), 2500u - 5) << text(atUnbind.recv) << "\n"
                                                          << log_text();
    expect_given_back();
}

// A second daemon that waits for eth0 while the first holds it takes it when the first is
// killed: what the first held comes home and is taken again.
TEST_F(TakeOver, AWaitingDaemonTakesEth0WhenItsHolderIsKilled) {
    Process& first = start_daemon();
    ASSERT_TRUE(taken_over()) << log_text();
    const pid_t killed = first.pid();
    const std::string otherDevice = (dir / "QL2").string();
    Process& second =
        start_daemon({"--foreground", "--wait", "--device", otherDevice, "--bind", "tap:ql0=eth0"});
    for (int i = 0; i < 250 && !testsupport::can_connect_unix(otherDevice); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(testsupport::can_connect_unix(otherDevice)) << log_text();
    EXPECT_NE(log_text().find("eth0 is held by the daemon with process id " +
                              std::to_string(killed) + "; left to it"),
              std::string::npos)
        << log_text();

    ::kill(killed, SIGKILL);
    first.wait(Millis(5000));
    ASSERT_TRUE(carried(second.pid(), std::chrono::seconds(10))) << log_text();
    EXPECT_FALSE(netns_exists(held_namespace(killed)));
    EXPECT_EQ(ping(ws, kNwV4, 2, 50).received, 2) << log_text();
    EXPECT_EQ(second.stop(Millis(10000)).status, 0);
    expect_given_back();
}

// A control socket that cannot be made refuses the start before eth0 is touched.
TEST_F(TakeOver, AControlSocketThatCannotBeMadeRefusesTheStartBeforeEth0IsTaken) {
    const std::string file = (dir / "a-file").string();
    std::ofstream(file) << "not a folder\n";
    Process& daemon =
        start_daemon({"--foreground", "--device", file + "/QL", "--bind", "tap:ql0=eth0"});
    const RunResult ended = daemon.wait(Millis(10000));
    EXPECT_EQ(ended.status, 1);
    const std::string text = log_text();
    EXPECT_NE(text.find("start-up failed: no socket can be made at " + file + "/QL: " + file +
                        " is not a folder"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("taken from the station's stack"), std::string::npos) << text;
    EXPECT_EQ(interface_snapshot(ws, kEth), before);
}
