// Processor time per frame of the ways a packet socket can send: one sendmmsg of 64 frames
// at a time (as the sending threads did), the same past the queueing discipline, the edges'
// PacketSocket as it sends by default (batches of sendmmsg), through its transmit ring past
// the queueing discipline, and through the ring and the discipline. Runs as root
// in a network namespace of its own, over a veth pair whose
// far end drops what it receives unread; prints ns of the sending thread's processor time
// per frame, the median of --rounds rounds. Processor time rather than wall time: the
// figure holds on a busy machine.
//
//   packet_send_cost [--frames N] [--size BYTES] [--rounds R]
#include "QuellinEdgeHost/Links.h"
#include "QuellinEdgePorts/FramePort.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <vector>

using namespace quellin::edge_ports;
using namespace quellin::edge_host;

namespace {

uint64_t thread_ns() {
    timespec ts;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A UDP-sized frame to the far end's broadcast address, so that it is taken and dropped.
std::vector<uint8_t> frame_of(size_t size) {
    std::vector<uint8_t> f(size, 0);
    std::memset(f.data(), 0xFF, 6);
    f[6] = 0x02;
    f[12] = 0x88;
    f[13] = 0xB5; // local experimental ethertype: no stack takes it
    return f;
}

// One sendmmsg per 64 frames on a plain packet socket.
double sendmmsg_cost(int ifindex, const std::vector<uint8_t>& frame, size_t frames, bool bypass) {
    const int fd = ::socket(AF_PACKET, SOCK_RAW, 0);
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_ifindex = ifindex;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
        return -1;
    int size = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
    int one = 1;
    if (bypass)
        ::setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
    std::array<iovec, 64> iov;
    std::array<mmsghdr, 64> msgs{};
    for (size_t i = 0; i < 64; ++i) {
        iov[i] = iovec{const_cast<uint8_t*>(frame.data()), frame.size()};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const uint64_t start = thread_ns();
    for (size_t sent = 0; sent < frames;) {
        const int n = ::sendmmsg(fd, msgs.data(), 64, 0);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    const double cost = static_cast<double>(thread_ns() - start) / static_cast<double>(frames);
    ::close(fd);
    return cost;
}

// The edges' socket, sending as QUELLIN_PACKET_SEND says: queued, flushed every 64.
double socket_cost(const char* mode, int ifindex, const std::vector<uint8_t>& frame,
                   size_t frames) {
    if (mode)
        ::setenv("QUELLIN_PACKET_SEND", mode, 1);
    else
        ::unsetenv("QUELLIN_PACKET_SEND");
    PacketSocket socket("qs0", ifindex, false);
    const uint64_t start = thread_ns();
    size_t lost = 0;
    for (size_t i = 0; i < frames; ++i) {
        lost += socket.queue(frame.data(), frame.size()) ? 0 : 1;
        if (i % 64 == 63)
            lost += socket.flush();
    }
    lost += socket.flush();
    const double cost = static_cast<double>(thread_ns() - start) / static_cast<double>(frames);
    if (lost)
        std::fprintf(stderr, "%s: %zu frames not taken\n", mode ? mode : "batches", lost);
    return cost;
}

} // namespace

int main(int argc, char** argv) {
    size_t frames = 1'000'000, size = 64, rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const size_t v = std::strtoull(argv[i + 1], nullptr, 10);
        if (a == "--frames")
            frames = v;
        else if (a == "--size")
            size = std::max<size_t>(v, 14);
        else if (a == "--rounds")
            rounds = std::max<size_t>(v, 1);
    }
    if (::unshare(CLONE_NEWNET) != 0 ||
        std::system("ip link add qs0 type veth peer name qs1 && ip link set qs0 up && "
                    "ip link set qs1 up") != 0) {
        std::perror("a network namespace with a veth pair (root)");
        return 77;
    }
    const int ifindex = static_cast<int>(::if_nametoindex("qs0"));
    const auto frame = frame_of(size);
    const std::vector<std::pair<const char*, std::function<double()>>> ways = {
        {"sendmmsg of 64", [&] { return sendmmsg_cost(ifindex, frame, frames, false); }},
        {"sendmmsg past the qdisc", [&] { return sendmmsg_cost(ifindex, frame, frames, true); }},
        {"PacketSocket, batches", [&] { return socket_cost(nullptr, ifindex, frame, frames); }},
        {"ring past the qdisc", [&] { return socket_cost("ring", ifindex, frame, frames); }},
        {"ring through the qdisc",
         [&] { return socket_cost("ring-qdisc", ifindex, frame, frames); }},
    };
    std::printf("%zu frames of %zu bytes, median of %zu rounds (ns of processor time per frame)\n",
                frames, size, rounds);
    for (const auto& [name, run] : ways) {
        std::vector<double> costs;
        for (size_t r = 0; r < rounds; ++r)
            costs.push_back(run());
        std::sort(costs.begin(), costs.end());
        std::printf("%-24s %8.0f  [%0.f..%0.f]\n", name, costs[costs.size() / 2], costs.front(),
                    costs.back());
    }
    return 0;
}
