// The transmit ring's walk over slots the test reads and hands back as the kernel does.
#include "QuellinEdgePorts/TransmitRing.h"

#include "RingBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/if_packet.h>
#include <vector>

using namespace quellin::edge_ports;

namespace {

constexpr size_t kSlot = 256;
constexpr size_t kSlots = 4;

// The kernel's side of the slots.
class Kernel {
public:
    uint8_t* base() { return reinterpret_cast<uint8_t*>(m_storage.data()); }
    uint8_t* slot(size_t index) { return base() + index * kSlot; }
    uint32_t status(size_t index) { return field(index, offsetof(tpacket2_hdr, tp_status)); }
    uint32_t length(size_t index) { return field(index, offsetof(tpacket2_hdr, tp_len)); }
    std::vector<uint8_t> frame(size_t index) {
        return std::vector<uint8_t>(slot(index) + TransmitRing::kData,
                                    slot(index) + TransmitRing::kData + length(index));
    }
    void set_status(size_t index, uint32_t status) {
        std::memcpy(slot(index) + offsetof(tpacket2_hdr, tp_status), &status, sizeof status);
    }

private:
    uint32_t field(size_t index, size_t offset) {
        uint32_t v;
        std::memcpy(&v, slot(index) + offset, sizeof v);
        return v;
    }
    std::vector<uint64_t> m_storage = std::vector<uint64_t>(kSlot * kSlots / 8);
};

class TransmitRingTest : public ::testing::Test {
protected:
    Kernel kernel;
    TransmitRing ring{kernel.base(), kSlot, kSlots};

    bool put(size_t length, uint8_t seed) {
        const auto f = payload(length, seed);
        return ring.put(f.data(), f.size());
    }
};

TEST_F(TransmitRingTest, FramesFillTheSlotsInOrderAndAFullRingOrALongFrameIsRefused) {
    EXPECT_EQ(ring.max_frame(), kSlot - TransmitRing::kData);
    EXPECT_FALSE(put(ring.max_frame() + 1, 9));
    EXPECT_FALSE(ring.waiting());
    ASSERT_TRUE(put(60, 1));
    ASSERT_TRUE(put(ring.max_frame(), 2));
    EXPECT_EQ(ring.marked(), 2u);
    EXPECT_EQ(kernel.status(0), uint32_t{TP_STATUS_SEND_REQUEST});
    EXPECT_EQ(kernel.frame(0), payload(60, 1));
    EXPECT_EQ(kernel.frame(1), payload(ring.max_frame(), 2));
    EXPECT_EQ(kernel.status(2), uint32_t{TP_STATUS_AVAILABLE});
    ASSERT_TRUE(put(70, 3));
    ASSERT_TRUE(put(80, 4));
    // Every slot is the kernel's: nothing more until it hands one back.
    EXPECT_FALSE(put(90, 5));
    EXPECT_TRUE(ring.waiting());
    // Sent, and one still on its way out (the interface holds it).
    kernel.set_status(0, TP_STATUS_AVAILABLE);
    kernel.set_status(1, TP_STATUS_SENDING);
    kernel.set_status(2, TP_STATUS_AVAILABLE);
    kernel.set_status(3, TP_STATUS_AVAILABLE);
    ring.kicked();
    EXPECT_EQ(ring.marked(), 0u);
    EXPECT_FALSE(ring.waiting());
    // The first slot again; the second is still the interface's.
    ASSERT_TRUE(put(90, 5));
    EXPECT_EQ(kernel.frame(0), payload(90, 5));
    EXPECT_FALSE(put(91, 6));
    kernel.set_status(1, TP_STATUS_AVAILABLE);
    ASSERT_TRUE(put(91, 6));
    EXPECT_EQ(kernel.frame(1), payload(91, 6));
}

TEST_F(TransmitRingTest, AFrameTheKernelStoppedAtIsEmptiedAndTheOnesBehindItWait) {
    for (uint8_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(put(60, i));
    EXPECT_EQ(ring.take_refused(), 0u);
    // The kernel sent the first and stopped at the second.
    kernel.set_status(0, TP_STATUS_AVAILABLE);
    ASSERT_TRUE(ring.waiting());
    ASSERT_TRUE(ring.refuse_next());
    EXPECT_EQ(kernel.length(1), 0u); // refused by the kernel's next look, and skipped
    EXPECT_EQ(kernel.status(1), uint32_t{TP_STATUS_SEND_REQUEST});
    EXPECT_EQ(kernel.length(2), 60u);
    EXPECT_EQ(ring.take_refused(), 1u);
    EXPECT_EQ(ring.take_refused(), 0u);
    // It skipped that one and stopped at the third.
    kernel.set_status(1, TP_STATUS_AVAILABLE);
    ASSERT_TRUE(ring.refuse_next());
    EXPECT_EQ(kernel.length(2), 0u);
    kernel.set_status(2, TP_STATUS_AVAILABLE);
    EXPECT_FALSE(ring.waiting());
    EXPECT_FALSE(ring.refuse_next());
    // The ring goes on where it was, across its end.
    ASSERT_TRUE(put(61, 7));
    ASSERT_TRUE(put(62, 8));
    EXPECT_EQ(kernel.frame(3), payload(61, 7));
    EXPECT_EQ(kernel.frame(0), payload(62, 8));
    kernel.set_status(3, TP_STATUS_AVAILABLE);
    ASSERT_TRUE(ring.refuse_next());
    EXPECT_EQ(kernel.length(0), 0u);
    EXPECT_EQ(kernel.length(3), 61u);
}

} // namespace
