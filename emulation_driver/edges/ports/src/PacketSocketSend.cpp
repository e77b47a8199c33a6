// How a packet socket sends: batches of sendmmsg, or the transmit ring.
#include "PacketSocketParts.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quellin::edge_ports {

using namespace quellin::edge_surgery;

void PacketSocket::start_sending() {
    const bool threaded =
        !sends_from_ring() && SendThread::wanted(daemon_base::allowed_processors());
    m_batches.resize(threaded ? kSendSlots : 1);
    for (auto& b : m_batches)
        b = std::make_unique<Batch>();
    if (threaded)
        m_sender = std::make_unique<SendThread>(
            kSendSlots, kHandOverAt, [this](size_t slot) { return send_batch(*m_batches[slot]); });
}

PacketSocket::Batch& PacketSocket::batch() const {
    return *m_batches[m_sender ? m_sender->current() : 0];
}

void PacketSocket::open_join_socket() {
    const char* join = std::getenv("QUELLIN_PACKET_JOIN");
    if (join && std::strcmp(join, "off") == 0)
        return;
    // An interface that segments would be handed the run whole, and a virtual one would
    // pass it on so: only where the kernel cuts it before the interface.
    ethtool_value tso{};
    tso.cmd = ETHTOOL_GTSO;
    ifreq ifr{};
    if (m_name.empty() || m_name.size() >= IFNAMSIZ)
        return;
    std::memcpy(ifr.ifr_name, m_name.c_str(), m_name.size() + 1);
    ifr.ifr_data = reinterpret_cast<char*>(&tso);
    if (::ioctl(m_fd, SIOCETHTOOL, &ifr) < 0 || tso.data != 0)
        return;
    // Protocol 0: it receives nothing.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int one = 1;
    int size = kSendBuffer;
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_ifindex = m_ifindex;
    if (::setsockopt(fd, SOL_PACKET, PACKET_VNET_HDR, &one, sizeof one) < 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        ::close(fd);
        return;
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) < 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    m_joinFd = fd;
}

bool PacketSocket::fits_ring(size_t length) {
    TransmitRing& ring = *m_rings->transmit;
    if (length > ring.max_frame())
        return false;
    if (m_mtu == 0 || length <= m_mtu + kLinkRoom)
        return true;
    // Longer than the interface took when last asked: it may have grown since. What is
    // still too long goes through send(), which refuses it without a word in the kernel's
    // log.
    m_mtu = interface_mtu(m_fd, m_name);
    return m_mtu == 0 || length <= m_mtu + kLinkRoom;
}

bool PacketSocket::queue(const uint8_t* frame, size_t length) {
    if (!sends_from_ring())
        return queue_batch(frame, length, nullptr, 1);
    TransmitRing& ring = *m_rings->transmit;
    if (!fits_ring(length)) {
        m_lost += kick(); // what was queued goes first
        return send_now(frame, length);
    }
    if (!ring.put(frame, length)) {
        // The ring is full: what it holds goes first, then this frame, if the interface
        // has handed back a slot.
        m_lost += kick();
        if (!ring.put(frame, length))
            return false;
    }
    if (ring.marked() >= kSendBatch)
        m_lost += kick();
    return true;
}

bool PacketSocket::queue_batch(const uint8_t* frame, size_t length, const VnetHeader* header,
                               size_t segments) {
    if (length > kSendBytes) {
        m_lost += kick(); // what was queued goes first
        return send_now(frame, length);
    }
    if (kSendBytes - batch().used < length)
        m_lost += kick(false);
    Batch& b = batch();
    std::memcpy(b.bytes.data() + b.used, frame, length);
    b.iov[b.count] = iovec{b.bytes.data() + b.used, length};
    b.segments[b.count] = static_cast<uint16_t>(header ? segments : 1);
    if (header)
        header->encode(b.headers[b.count].data());
    b.used += length;
    if (++b.count == kSendBatch)
        m_lost += kick(false);
    return true;
}

bool PacketSocket::queue(const uint8_t* frame, size_t length, const VnetHeader& header,
                         size_t segments) {
    if (segments <= 1)
        return queue(frame, length);
    if (joins_sends() && segments <= UINT16_MAX)
        return queue_batch(frame, length, &header, segments);
    // Refused since it was joined: it goes segment by segment.
    std::vector<uint8_t> scratch;
    bool all = true;
    const bool cut = segment_tcp_by_size(
        frame, length, header.gsoSize, scratch,
        [&](const uint8_t* s, size_t n) { all = queue_batch(s, n, nullptr, 1) && all; });
    return cut && all;
}

size_t PacketSocket::send_batch(Batch& b) {
    size_t lost = 0;
    // Runs of plain frames go through the socket, joined runs through the one that takes
    // offload headers: each send reaches the interface's queue before the next starts.
    for (size_t from = 0; from < b.count;) {
        const bool joined = b.segments[from] > 1;
        size_t to = from + 1;
        while (to < b.count && (b.segments[to] > 1) == joined)
            ++to;
        lost += send_run(b, from, to, joined);
        from = to;
    }
    b.count = 0;
    b.used = 0;
    return lost;
}

size_t PacketSocket::send_run(Batch& b, size_t from, size_t to, bool joined) {
    std::array<mmsghdr, kSendBatch> msgs;
    std::array<std::array<iovec, 2>, kSendBatch> parts;
    const size_t count = to - from;
    for (size_t i = 0; i < count; ++i) {
        const size_t e = from + i;
        msgs[i] = mmsghdr{};
        parts[i][0] = iovec{b.headers[e].data(), VnetHeader::kSize};
        parts[i][1] = b.iov[e];
        msgs[i].msg_hdr.msg_iov = joined ? parts[i].data() : &b.iov[e];
        msgs[i].msg_hdr.msg_iovlen = joined ? 2 : 1;
    }
    const int fd = joined ? m_joinFd : m_fd;
    size_t lost = 0;
    for (size_t done = 0; done < count;) {
        const int sent =
            ::sendmmsg(fd, msgs.data() + done, static_cast<unsigned>(count - done), MSG_DONTWAIT);
        if (sent > 0) {
            // A joined run's length is said without its header.
            for (size_t i = done; i < done + static_cast<size_t>(sent); ++i)
                lost += msgs[i].msg_len < b.iov[from + i].iov_len ? b.segments[from + i] : 0;
            done += static_cast<size_t>(sent);
        } else if (errno != EINTR) {
            // This frame was not taken; the rest may be.
            lost += joined && errno == EINVAL ? send_cut(b, from + done) : b.segments[from + done];
            ++done;
        }
    }
    return lost;
}

size_t PacketSocket::send_cut(Batch& b, size_t entry) {
    // The kernel takes no joined runs: this one goes segment by segment, and the next ones
    // are not joined.
    m_joinRefused = true;
    const auto* frame = static_cast<const uint8_t*>(b.iov[entry].iov_base);
    const VnetHeader header = VnetHeader::decode(b.headers[entry].data());
    size_t sent = 0;
    segment_tcp_by_size(frame, b.iov[entry].iov_len, header.gsoSize, m_cut,
                        [&](const uint8_t* s, size_t n) { sent += send_now(s, n) ? 1 : 0; });
    return b.segments[entry] - std::min<size_t>(sent, b.segments[entry]);
}

size_t PacketSocket::kick(bool wait) {
    if (m_sender) {
        if (const size_t frames = batch().count)
            m_sender->submit(frames);
        if (wait)
            m_sender->drain();
        return m_sender->take_lost();
    }
    if (!sends_from_ring())
        return send_batch(batch());
    TransmitRing& ring = *m_rings->transmit;
    if (ring.marked() == 0 && !ring.waiting())
        return 0;
    size_t lost = 0;
    // The kernel sends the marked frames in order, and stops at one it cannot take: the
    // interface's queue is full or it has no carrier, or the socket's send room is used
    // up. That frame is lost, and the ones behind it go on; each round takes one frame
    // at least, so the rounds are bounded by the ring.
    for (size_t round = 0; round <= ring.slots(); ++round) {
        if (::send(m_fd, nullptr, 0, MSG_DONTWAIT) < 0 && errno == EINTR)
            continue;
        if (!ring.waiting() || !ring.refuse_next())
            break;
        ++lost;
    }
    m_rings->refusedSends += ring.take_refused();
    ring.kicked();
    return lost;
}

size_t PacketSocket::flush() {
    // At the end of the caller's batch: handed over, not waited for.
    const size_t lost = m_lost + kick(false);
    m_lost = 0;
    return lost;
}

size_t PacketSocket::flush_all() {
    const size_t lost = m_lost + kick(true);
    m_lost = 0;
    return lost;
}

size_t PacketSocket::waiting_sends() const {
    if (sends_from_ring())
        return m_rings->transmit->marked();
    return batch().count + (m_sender ? m_sender->pending_frames() : 0);
}

bool PacketSocket::write(const uint8_t* frame, size_t length) {
    if (sends_from_ring() && fits_ring(length)) {
        m_lost += kick(); // what was queued goes first
        return m_rings->transmit->put(frame, length) && kick() == 0;
    }
    m_lost += kick(); // what was queued goes first
    return send_now(frame, length);
}

bool PacketSocket::send_now(const uint8_t* frame, size_t length) {
    const int fd = m_longFd >= 0 ? m_longFd : m_fd;
    for (;;) {
        const ssize_t n = ::send(fd, frame, length, MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<size_t>(n) == length;
        if (errno != EINTR)
            return false;
    }
}

} // namespace quellin::edge_ports
