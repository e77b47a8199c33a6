// The sender's walk over a TPACKET_V2 transmit ring: `frameCount` slots of `frameSize`
// bytes laid end to end, each a frame header and the frame to send. Frames are copied into
// the slots in order and marked for sending; the kernel sends the marked ones, in the order
// of the ring, when the socket is kicked (a send without data), and hands each slot back
// once the interface is done with its frame. The bytes are the mapped ring or, in tests, a
// plain buffer. Only the thread that puts frames kicks: between its kicks the kernel reads
// no marked slot.
//
// A kick that fails leaves the frame it failed on marked, and the kernel starts there again
// at the next kick: refuse_next() empties that frame so that the kernel (with PACKET_LOSS)
// skips it, and the ones behind it go on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellin::edge_ports {

class TransmitRing {
public:
    TransmitRing(uint8_t* base, size_t frameSize, size_t frameCount);

    // The longest frame a slot holds.
    size_t max_frame() const { return m_frameSize - kData; }
    size_t slots() const { return m_frameCount; }

    // Copies the frame into the next slot and marks it for sending. False when the slot is
    // still the kernel's (the ring is full) or the frame longer than max_frame().
    bool put(const uint8_t* frame, size_t length);
    // Frames marked since the last call to kicked().
    size_t marked() const { return m_marked; }
    // The socket was kicked: the kernel has taken what it could of the marked frames.
    void kicked() { m_marked = 0; }
    // Whether a marked frame still waits to be taken by the kernel.
    bool waiting();
    // After a kick that failed: the first frame the kernel has not taken is emptied, so
    // that the next kick skips it. False when no frame waits.
    bool refuse_next();
    // Frames refuse_next() emptied since the last call (the kernel counts them as drops).
    uint32_t take_refused() {
        const uint32_t n = m_refused;
        m_refused = 0;
        return n;
    }

    // Where a frame's bytes start in its slot: behind the frame header.
    static constexpr size_t kData = 32;

private:
    uint8_t* slot_at(size_t index) const { return m_base + index * m_frameSize; }
    size_t next(size_t index) const { return index + 1 == m_frameCount ? 0 : index + 1; }
    uint32_t status(size_t index) const;

    uint8_t* m_base;
    size_t m_frameSize;
    size_t m_frameCount;
    size_t m_head = 0;   // the next slot to fill
    size_t m_kernel = 0; // where the kernel takes the next marked frame, as far as known
    size_t m_marked = 0;
    size_t m_waiting = 0; // marked frames from m_kernel on, as far as known
    uint32_t m_refused = 0;
};

} // namespace quellin::edge_ports
