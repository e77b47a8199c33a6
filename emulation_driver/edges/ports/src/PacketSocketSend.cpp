// How a packet socket sends: batches of sendmmsg, or the transmit ring.
#include "PacketSocketParts.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace quellin::edge_ports {

using namespace quellin::edge_surgery;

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
        return queue_batch(frame, length);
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

bool PacketSocket::queue_batch(const uint8_t* frame, size_t length) {
    Batch& b = *m_batch;
    if (length > b.bytes.size()) {
        m_lost += kick(); // what was queued goes first
        return send_now(frame, length);
    }
    if (b.bytes.size() - b.used < length)
        m_lost += kick();
    std::memcpy(b.bytes.data() + b.used, frame, length);
    b.iov[b.count] = iovec{b.bytes.data() + b.used, length};
    b.used += length;
    if (++b.count == kSendBatch)
        m_lost += kick();
    return true;
}

size_t PacketSocket::send_batch() {
    Batch& b = *m_batch;
    std::array<mmsghdr, kSendBatch> msgs;
    for (size_t i = 0; i < b.count; ++i) {
        msgs[i] = mmsghdr{};
        msgs[i].msg_hdr.msg_iov = &b.iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    size_t lost = 0;
    for (size_t done = 0; done < b.count;) {
        const int sent = ::sendmmsg(m_fd, msgs.data() + done, static_cast<unsigned>(b.count - done),
                                    MSG_DONTWAIT);
        if (sent > 0) {
            for (size_t i = done; i < done + static_cast<size_t>(sent); ++i)
                lost += msgs[i].msg_len != b.iov[i].iov_len ? 1 : 0;
            done += static_cast<size_t>(sent);
        } else if (errno != EINTR) {
            ++lost; // this frame was not taken; the rest may be
            ++done;
        }
    }
    b.count = 0;
    b.used = 0;
    return lost;
}

size_t PacketSocket::kick() {
    if (!sends_from_ring())
        return send_batch();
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
    const size_t lost = m_lost + kick();
    m_lost = 0;
    return lost;
}

size_t PacketSocket::waiting_sends() const {
    return sends_from_ring() ? m_rings->transmit->marked() : m_batch->count;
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
