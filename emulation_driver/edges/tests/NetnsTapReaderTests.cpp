// A real TAP read through the reader's thread in a private network namespace: what the
// station's stack sends comes out, all of it and in its order. Needs root and
// /dev/net/tun; skips otherwise.
#include "QuellinEdgePorts/FramePort.h"
#include "QuellinEdgePorts/TapReader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace quellin::edge_ports;

namespace {

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

uint64_t tx_dropped(const std::string& name) {
    std::ifstream in("/sys/class/net/" + name + "/statistics/tx_dropped");
    uint64_t n = 0;
    in >> n;
    return n;
}

} // namespace

TEST(NetnsTapReader, EverythingTheStationSendsComesOutInItsOrder) {
    if (::geteuid() != 0 || ::access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root and /dev/net/tun";
    if (::unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "cannot make a network namespace";
    TapDevice tap("qrd0");
    ASSERT_TRUE(run("ip link set qrd0 up && ip addr add 10.77.0.1/24 dev qrd0 && "
                    "ip neigh replace 10.77.0.2 lladdr 02:00:00:00:00:02 dev qrd0 nud permanent"));
    TapReader reader(tap);

    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, "10.77.0.2", &to.sin_addr);
    const uint64_t droppedBefore = tx_dropped("qrd0");
    const uint32_t total = 20000;
    std::vector<uint8_t> buffer(kMaxFrameRead);
    uint32_t got = 0;
    int64_t last = -1;
    const auto take = [&] {
        FrameInfo info;
        while (reader.read(buffer.data(), buffer.size(), info) == ReadResult::Frame) {
            // Ethernet, IPv4 to the neighbour, UDP to port 9, the number in the payload.
            if (info.length != 14 + 20 + 8 + 4 || buffer[12] != 0x08 || buffer[13] != 0x00)
                continue;
            uint32_t n;
            std::memcpy(&n, &buffer[14 + 20 + 8], sizeof n);
            ASSERT_GT(static_cast<int64_t>(n), last) << "out of order";
            last = n;
            ++got;
        }
    };
    for (uint32_t n = 0; n < total; ++n) {
        ASSERT_EQ(::sendto(s, &n, sizeof n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
        // Within the TAP's queue: nothing is dropped, everything is read.
        for (int i = 0; i < 200 && got + 256 < n; ++i) {
            pollfd p{reader.fd(), POLLIN, 0};
            ::poll(&p, 1, 10);
            take();
        }
    }
    ::close(s);
    const auto dropped = [&] { return tx_dropped("qrd0") - droppedBefore; };
    for (int i = 0; i < 200 && got + dropped() < total; ++i) {
        pollfd p{reader.fd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        take();
    }
    EXPECT_EQ(got, total);
    EXPECT_EQ(dropped(), 0u);
}
