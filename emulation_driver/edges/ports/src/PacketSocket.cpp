#include "PacketSocketParts.h"

#include "QuellinEdgePorts/FramePort.h"
#include "QuellinEdgePorts/ReceiveRing.h"
#include "QuellinEdgePorts/TransmitRing.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quellin::edge_ports {

using namespace quellin::edge_surgery;

namespace {
constexpr int kReceiveBuffer = 8 << 20;
// Slots of 2 KiB hold a full-size frame with a VLAN tag; the kernel puts a longer one (of an
// interface that coalesces, or of a large MTU) in the receive buffer and says so in its
// slot. 4,096 slots: 50 ms of a 1 Gbit/s flow of full-size frames.
constexpr uint32_t kRingFrame = 2048;
constexpr uint32_t kRingBlock = 1u << 16;
constexpr uint32_t kRingBlocks = 128;
constexpr size_t kRingBytes = size_t{kRingBlock} * kRingBlocks;
// How frames leave: a batch in one sendmmsg call (the default: the least processor time
// per frame measured over veth, bench/packet_send_cost), or through the transmit ring past
// the interface's queueing discipline, or through the ring and the discipline.
enum class SendMode { Batches, Ring, RingQueued };
SendMode send_mode() {
    const char* mode = std::getenv("QUELLIN_PACKET_SEND");
    if (mode && std::strcmp(mode, "ring") == 0)
        return SendMode::Ring;
    if (mode && std::strcmp(mode, "ring-qdisc") == 0)
        return SendMode::RingQueued;
    return SendMode::Batches;
}

// The frame with the VLAN tag the kernel took off put back behind the addresses; gives the
// tagged length, whatever of it `capacity` held.
size_t copy_tagged(uint8_t* buffer, size_t capacity, const uint8_t* frame, size_t length,
                   uint16_t tpid, uint16_t tci) {
    if (length < 12) {
        std::memcpy(buffer, frame, std::min(length, capacity));
        return length;
    }
    const size_t full = length + 4;
    if (full > capacity)
        return full; // refused by the caller: nothing copied
    std::memcpy(buffer, frame, 12);
    buffer[12] = static_cast<uint8_t>(tpid >> 8);
    buffer[13] = static_cast<uint8_t>(tpid);
    buffer[14] = static_cast<uint8_t>(tci >> 8);
    buffer[15] = static_cast<uint8_t>(tci);
    std::memcpy(buffer + 16, frame + 12, length - 12);
    return full;
}

// Reads what the kernel reported beside a received frame: puts back the VLAN tag it took
// off, and tells whether the checksum was left to offload.
void read_auxdata(const msghdr& msg, uint8_t* buffer, size_t capacity, FrameInfo& info) {
    size_t& length = info.length;
    for (const cmsghdr* c = CMSG_FIRSTHDR(&msg); c;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&msg), const_cast<cmsghdr*>(c))) {
        if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA ||
            c->cmsg_len < CMSG_LEN(sizeof(tpacket_auxdata)))
            continue;
        tpacket_auxdata aux;
        std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
        info.checksumPending = (aux.tp_status & TP_STATUS_CSUMNOTREADY) != 0;
        if (!(aux.tp_status & TP_STATUS_VLAN_VALID))
            return;
        const uint16_t tpid =
            (aux.tp_status & TP_STATUS_VLAN_TPID_VALID) ? aux.tp_vlan_tpid : ETH_P_8021Q;
        if (length < 12)
            return; // no room for the addresses the tag follows
        const size_t full = length + 4;
        // A frame cut by the read only gets its full length back: the caller refuses it.
        if (full <= capacity) {
            std::memmove(buffer + 16, buffer + 12, length - 12);
            buffer[12] = static_cast<uint8_t>(tpid >> 8);
            buffer[13] = static_cast<uint8_t>(tpid);
            buffer[14] = static_cast<uint8_t>(aux.tp_vlan_tci >> 8);
            buffer[15] = static_cast<uint8_t>(aux.tp_vlan_tci);
        }
        length = full;
        return;
    }
}
} // namespace

uint32_t interface_mtu(int fd, const std::string& name) {
    ifreq ifr{};
    if (name.empty() || name.size() >= IFNAMSIZ)
        return 0;
    std::memcpy(ifr.ifr_name, name.c_str(), name.size() + 1);
    return ::ioctl(fd, SIOCGIFMTU, &ifr) == 0 && ifr.ifr_mtu > 0
               ? static_cast<uint32_t>(ifr.ifr_mtu)
               : 0;
}

PacketSocket::PacketSocket(const std::string& name, int ifindex, bool mapped)
    : m_ifindex(ifindex), m_name(name) {
    // Protocol 0 until bound, so no frame of another interface slips in before bind.
    m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::system_error(errno, std::generic_category(), "packet socket");
    auto fail = [&](const char* what) {
        const int e = errno;
        m_rings.reset();
        ::close(m_fd);
        m_fd = -1;
        if (m_longFd >= 0)
            ::close(m_longFd);
        throw std::system_error(e, std::generic_category(), std::string(what) + " " + name);
    };
    int one = 1;
    if (::setsockopt(m_fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one) < 0)
        fail("PACKET_IGNORE_OUTGOING");
    // The kernel hands over beside a received frame the VLAN tag it took off and whether
    // the checksum is still to be computed.
    if (::setsockopt(m_fd, SOL_PACKET, PACKET_AUXDATA, &one, sizeof one) < 0)
        fail("PACKET_AUXDATA");
    // The rings before bind: no frame may land in the receive buffer a ring replaces.
    if (!mapped)
        m_unmappedReason = "a ring was not asked for";
    map_rings(mapped, static_cast<int>(send_mode()));
    int size = kReceiveBuffer;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Sent frames count against the socket until the interface is done with them: a burst
    // the engine releases at once must fit, or its tail is refused.
    size = kSendBuffer;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) < 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(ETH_P_ALL);
    addr.sll_ifindex = ifindex;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
        fail("bind");
    packet_mreq mr{};
    mr.mr_ifindex = ifindex;
    mr.mr_type = PACKET_MR_PROMISC;
    if (::setsockopt(m_fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr) < 0)
        fail("promiscuous membership");
    m_mtu = interface_mtu(m_fd, name);
    // With a transmit ring every send of the socket goes from the ring: a frame longer than
    // a slot leaves through a socket of its own, bound to the interface, that takes none.
    if (sends_from_ring()) {
        m_longFd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        addr.sll_protocol = 0;
        if (m_longFd < 0 || ::bind(m_longFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
            fail("socket for long frames");
        size = kSendBuffer;
        if (::setsockopt(m_longFd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) < 0)
            ::setsockopt(m_longFd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        if (send_mode() == SendMode::Ring)
            ::setsockopt(m_longFd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
    }
    if (!sends_from_ring())
        open_join_socket();
    start_sending();
    // Counters from here on only.
    take_kernel_drops();
}

PacketSocket::~PacketSocket() {
    kick(); // what was queued goes out
    m_sender.reset();
    m_rings.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_longFd >= 0)
        ::close(m_longFd);
    if (m_joinFd >= 0)
        ::close(m_joinFd);
}

void PacketSocket::map_rings(bool receive, int mode) {
    const auto note = [&](const char* what) {
        if (receive && m_unmappedReason.empty())
            m_unmappedReason = std::string(what) + ": " + std::strerror(errno);
    };
    int version = TPACKET_V2;
    if (::setsockopt(m_fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) < 0)
        return note("TPACKET_V2");
    tpacket_req req{};
    req.tp_block_size = kRingBlock;
    req.tp_block_nr = kRingBlocks;
    req.tp_frame_size = kRingFrame;
    req.tp_frame_nr = kRingBlock / kRingFrame * kRingBlocks;
    // A frame the kernel cannot send from the ring is skipped rather than stopping it; set
    // before any ring.
    int one = 1;
    bool transmit = mode != static_cast<int>(SendMode::Batches) &&
                    ::setsockopt(m_fd, SOL_PACKET, PACKET_LOSS, &one, sizeof one) == 0;
    if (receive && ::setsockopt(m_fd, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) < 0) {
        note("PACKET_RX_RING");
        receive = false;
    }
    transmit = transmit && ::setsockopt(m_fd, SOL_PACKET, PACKET_TX_RING, &req, sizeof req) == 0;
    if (transmit && mode == static_cast<int>(SendMode::Ring))
        ::setsockopt(m_fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
    if (!receive && !transmit)
        return;
    // Frames longer than a slot are copied to the receive buffer as well; without that
    // they are only refused.
    if (receive)
        ::setsockopt(m_fd, SOL_PACKET, PACKET_COPY_THRESH, &one, sizeof one);
    // One mapping holds both rings, the receive ring first.
    auto rings = std::make_unique<Rings>();
    rings->size = kRingBytes * ((receive ? 1 : 0) + (transmit ? 1 : 0));
    void* map = ::mmap(nullptr, rings->size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (map == MAP_FAILED) {
        note("mapping the ring");
        // Without their mapping the rings are of no use: the socket goes back to its
        // buffers.
        req = tpacket_req{};
        if (receive)
            ::setsockopt(m_fd, SOL_PACKET, PACKET_RX_RING, &req, sizeof req);
        if (transmit)
            ::setsockopt(m_fd, SOL_PACKET, PACKET_TX_RING, &req, sizeof req);
        return;
    }
    rings->map = static_cast<uint8_t*>(map);
    uint8_t* next = rings->map;
    if (receive) {
        rings->receive =
            std::make_unique<ReceiveRing>(next, kRingFrame, req.tp_frame_nr, kRingFrame);
        next += kRingBytes;
    }
    if (transmit)
        rings->transmit = std::make_unique<TransmitRing>(next, kRingFrame, req.tp_frame_nr);
    m_rings = std::move(rings);
}

bool PacketSocket::mapped() const {
    return m_rings && m_rings->receive;
}

bool PacketSocket::sends_from_ring() const {
    return m_rings && m_rings->transmit;
}

ReadResult PacketSocket::read_ring(uint8_t* buffer, size_t capacity, FrameInfo& info) {
    Rings& rings = *m_rings;
    ReceiveRing& walk = *rings.receive;
    for (;;) {
        RingFrame f;
        switch (walk.next(f)) {
        case ReceiveRing::Next::Empty: {
            // A pending error (the interface went down) is only taken by a call on the
            // socket; left there it would keep the socket ready and fail the next send.
            // Looked for when the socket was ready with nothing in the ring.
            const bool readAny = std::exchange(rings.readAny, false);
            int error = 0;
            socklen_t size = sizeof error;
            if (!readAny && ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                error != 0) {
                errno = error;
                return ReadResult::Failed;
            }
            return ReadResult::Empty;
        }
        case ReceiveRing::Next::Corrupt:
            ++rings.corrupt;
            continue;
        case ReceiveRing::Next::Copied:
            // The whole frame waits in the receive buffer, in the order of the ring.
            walk.release_read();
            if (const ReadResult r = read_queue(buffer, capacity, info); r != ReadResult::Empty) {
                rings.readAny = true;
                return r;
            }
            continue;
        case ReceiveRing::Next::Refused:
            // Cut by its slot, no copy made: passed on as longer than any buffer, so that
            // it is refused.
            info.length = std::max(f.wireLength, capacity + 1);
            walk.release_read();
            return ReadResult::Frame;
        case ReceiveRing::Next::Frame:
            break;
        }
        rings.readAny = true;
        info.checksumPending = (f.status & TP_STATUS_CSUMNOTREADY) != 0;
        if (f.status & TP_STATUS_VLAN_VALID) {
            const uint16_t tpid = (f.status & TP_STATUS_VLAN_TPID_VALID) ? f.vlanTpid : ETH_P_8021Q;
            info.length = copy_tagged(buffer, capacity, f.data, f.length, tpid, f.vlanTci);
        } else {
            std::memcpy(buffer, f.data, std::min(f.length, capacity));
            info.length = f.length;
        }
        walk.release_read();
        return ReadResult::Frame;
    }
}

ReadResult PacketSocket::read(uint8_t* buffer, size_t capacity, FrameInfo& info) {
    info = FrameInfo{};
    return mapped() ? read_ring(buffer, capacity, info) : read_queue(buffer, capacity, info);
}

ReadResult PacketSocket::read_queue(uint8_t* buffer, size_t capacity, FrameInfo& info) {
    for (;;) {
        info = FrameInfo{};
        sockaddr_ll from{};
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(tpacket_auxdata))];
        iovec iov{buffer, capacity};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd, &msg, MSG_TRUNC);
        if (n >= 0) {
            if (from.sll_pkttype == PACKET_OUTGOING)
                continue; // kernels that ignore PACKET_IGNORE_OUTGOING
            info.length = static_cast<size_t>(n);
            read_auxdata(msg, buffer, capacity, info);
            return ReadResult::Frame;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::Empty : ReadResult::Failed;
    }
}

uint32_t PacketSocket::take_kernel_drops() {
    tpacket_stats stats{};
    socklen_t size = sizeof stats;
    uint32_t corrupt = 0;
    uint32_t refused = 0;
    if (m_rings) {
        std::swap(corrupt, m_rings->corrupt);
        std::swap(refused, m_rings->refusedSends);
    }
    if (::getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &size) < 0)
        return corrupt;
    // The kernel counts the sends it skipped with the receives it dropped: those are lost
    // sends, counted by flush().
    const uint32_t skipped = std::min(stats.tp_drops, refused);
    if (m_rings)
        m_rings->refusedSends += refused - skipped;
    return stats.tp_drops - skipped + corrupt;
}

} // namespace quellin::edge_ports
