#include "QuellinEdgePorts/TransmitRing.h"

#include <cstring>
#include <linux/if_packet.h>

namespace quellin::edge_ports {

namespace {
static_assert(TransmitRing::kData == TPACKET_ALIGN(sizeof(tpacket2_hdr)));

uint32_t* status_word(uint8_t* slot) {
    static_assert(offsetof(tpacket2_hdr, tp_status) == 0);
    return reinterpret_cast<uint32_t*>(slot);
}

// The frame's length in the slot's header (the kernel sends tp_len bytes).
void set_length(uint8_t* slot, uint32_t length) {
    std::memcpy(slot + offsetof(tpacket2_hdr, tp_len), &length, sizeof length);
    std::memcpy(slot + offsetof(tpacket2_hdr, tp_snaplen), &length, sizeof length);
}
} // namespace

TransmitRing::TransmitRing(uint8_t* base, size_t frameSize, size_t frameCount)
    : m_base(base), m_frameSize(frameSize), m_frameCount(frameCount) {}

uint32_t TransmitRing::status(size_t index) const {
    return __atomic_load_n(status_word(slot_at(index)), __ATOMIC_ACQUIRE);
}

bool TransmitRing::put(const uint8_t* frame, size_t length) {
    if (length > max_frame() || status(m_head) != TP_STATUS_AVAILABLE)
        return false;
    uint8_t* slot = slot_at(m_head);
    set_length(slot, static_cast<uint32_t>(length));
    std::memcpy(slot + kData, frame, length);
    // The status word last: the kernel reads nothing of a slot before it.
    __atomic_store_n(status_word(slot), TP_STATUS_SEND_REQUEST, __ATOMIC_RELEASE);
    m_head = next(m_head);
    ++m_marked;
    ++m_waiting;
    return true;
}

bool TransmitRing::waiting() {
    // The kernel takes marked frames in order: once the last one is taken, all are.
    if (m_waiting == 0)
        return false;
    const size_t last = (m_head + m_frameCount - 1) % m_frameCount;
    if (status(last) != TP_STATUS_SEND_REQUEST) {
        m_kernel = m_head;
        m_waiting = 0;
        return false;
    }
    // Some are taken: the first still marked is where the kernel goes on.
    while (m_kernel != m_head && status(m_kernel) != TP_STATUS_SEND_REQUEST) {
        m_kernel = next(m_kernel);
        --m_waiting;
    }
    return m_waiting > 0;
}

bool TransmitRing::refuse_next() {
    if (!waiting())
        return false;
    // A frame of no bytes has no link header: the kernel refuses it, hands the slot back
    // and moves on.
    set_length(slot_at(m_kernel), 0);
    ++m_refused;
    return true;
}

} // namespace quellin::edge_ports
