// The send thread's hand-over: batches leave in order whoever sends them, and what was
// handed over and what was lost are known to the caller exactly.
#include "QuellinEdgePorts/SendThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace quellin::edge_ports;

namespace {

constexpr size_t kSlots = 4;
constexpr size_t kHandOverAt = 8;

// Slots of frame numbers; a send takes them in order and refuses every seventh frame.
struct Sink {
    std::vector<std::vector<uint32_t>> slots = std::vector<std::vector<uint32_t>>(kSlots);
    std::mutex mutex;
    std::vector<uint32_t> sent;
    std::chrono::microseconds pause{0};
    size_t send(size_t slot) {
        std::this_thread::sleep_for(pause);
        size_t lost = 0;
        std::lock_guard<std::mutex> lock(mutex);
        for (const uint32_t n : slots[slot]) {
            sent.push_back(n);
            lost += n % 7 == 0 ? 1 : 0;
        }
        slots[slot].clear();
        return lost;
    }
    size_t sent_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent.size();
    }
};

bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

} // namespace

TEST(SendThread, BatchesLeaveInOrderWhoeverSendsThemAndTheCallerKnowsWhatWaitsAndWhatWasLost) {
    Sink sink;
    SendThread sender(kSlots, kHandOverAt, [&](size_t slot) { return sink.send(slot); });
    uint32_t next = 0;
    size_t expectedLost = 0, lost = 0;
    const auto submit = [&](size_t frames) {
        const size_t slot = sender.current();
        EXPECT_TRUE(sink.slots[slot].empty()) << "a slot still held was handed out again";
        for (size_t i = 0; i < frames; ++i) {
            expectedLost += next % 7 == 0 ? 1 : 0;
            sink.slots[slot].push_back(next++);
        }
        sender.submit(frames);
        lost += sender.take_lost();
    };
    // Batches large and small, some while the thread is slow, so that every slot is taken
    // and the caller sends what is held itself.
    for (int round = 0; round < 300; ++round) {
        sink.pause = std::chrono::microseconds(round % 50 < 10 ? 200 : 0);
        submit(1 + (round * 37) % 64);
        EXPECT_LE(sender.pending_frames(), kSlots * 64);
    }
    sender.drain();
    lost += sender.take_lost();
    EXPECT_EQ(sender.pending_frames(), 0u);
    EXPECT_EQ(lost, expectedLost);
    ASSERT_EQ(sink.sent.size(), next);
    for (uint32_t i = 0; i < next; ++i)
        ASSERT_EQ(sink.sent[i], i);
    EXPECT_GT(sender.sent_by_thread(), 0u);

    // A small batch while the thread sleeps leaves at once, on the caller's thread, its losses
    // known as submit() returns; a large one is handed over, and waits until it was sent.
    sink.pause = std::chrono::microseconds(0);
    ASSERT_TRUE(wait_until([&] { return sender.pending_frames() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the thread goes to sleep
    const uint64_t byThread = sender.sent_by_thread();
    const size_t before = sink.sent_count();
    next = 70; // 70 is lost
    expectedLost = lost = 0;
    submit(3);
    EXPECT_EQ(sink.sent_count(), before + 3);
    EXPECT_EQ(sender.pending_frames(), 0u);
    EXPECT_EQ(lost, 1u);
    EXPECT_EQ(sender.sent_by_thread(), byThread);
    sink.pause = std::chrono::microseconds(50000);
    submit(kHandOverAt);
    EXPECT_EQ(sender.pending_frames(), kHandOverAt);
    ASSERT_TRUE(wait_until([&] { return sender.pending_frames() == 0; }));
    EXPECT_EQ(sink.sent_count(), before + 3 + kHandOverAt);
    EXPECT_EQ(sender.sent_by_thread(), byThread + 1);
}
