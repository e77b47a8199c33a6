// A thread of its own that reads a TAP device into a bounded single-producer,
// single-consumer ring, so that the thread which moves the frames on no longer spends its
// time in one read call per frame. Frames and read errors come out in the order the TAP gave
// them. The consumer is woken through fd() (an eventfd) only when it found the ring empty;
// a full ring leaves the frames in the TAP's own queue until there is room again.
#pragma once

#include "QuellinDaemonBase/ThreadPolicy.h"
#include "QuellinEdgePorts/FramePort.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace quellin::edge_ports {

class TapReader final : public FramePort {
public:
    enum class Mode {
        None,     // no reader: the caller reads the TAP
        Always,   // every frame comes through the reader's ring
        WhenBusy, // the caller reads the TAP through this object while it keeps up; after
                  // kTakeOver frames in a row without finding it empty the reader takes
                  // over, and gives the reading back (after the frames it read) once the
                  // caller finds the ring empty after fewer than kGiveBackBelow frames
    };
    // How the TAP is read: None unless asked for where the daemon may run on more than one
    // processor; QUELLIN_TAP_READER=busy asks for WhenBusy, =on for Always. With the station
    // busy, a reader's thread may wait for a processor with frames in its ring. A reader raises the
    // highest rate of small frames but adds a wake-up to every frame's way while it reads: Always
    // costs 30-50 us of one-way delay at low rates, WhenBusy only while the caller falls behind.
    static Mode wanted(int processors);

    // Reads `tap` (which must outlive the reader) on a thread with the creating thread's
    // scheduling policy and priority. Writes go to `tap` directly, on the caller's thread.
    explicit TapReader(FramePort& tap, Mode mode = Mode::Always);
    ~TapReader() override;
    TapReader(const TapReader&) = delete;
    TapReader& operator=(const TapReader&) = delete;

    // Readable while frames may wait in the ring (or, read by the caller, in the TAP).
    int fd() const override { return m_pollFd >= 0 ? m_pollFd : m_wakeFd; }
    // Whether the caller reads the TAP itself now.
    bool reads_directly() const { return m_direct; }
    // The next frame of the ring; Empty arms the wake through fd(); Failed gives, in errno,
    // an error the TAP's read gave in its place.
    ReadResult read(uint8_t* buffer, size_t capacity, FrameInfo& info) override;
    using FramePort::read;
    bool write(const uint8_t* frame, size_t length) override { return m_tap.write(frame, length); }
    bool queue(const uint8_t* frame, size_t length) override { return m_tap.queue(frame, length); }
    size_t flush() override { return m_tap.flush(); }

    // Waits (at most `timeoutMs`) until every frame the TAP held when it was called is in
    // the ring, or the ring is full; false when the time ran out.
    bool settle(int timeoutMs = 200);
    // Frames in the ring now.
    size_t waiting() const;

    static constexpr size_t kRingBytes = size_t{1} << 20;
    // What the ring holds before the reader stops: frames read from the TAP no longer hold
    // their sender back (a TCP sender's own limit counts only what waits in the TAP), so a
    // longer ring would be a queue every probe waits behind. Each frame takes at least
    // kMinCharge of it: at most 128 small frames, or four super-frames and one more.
    static constexpr size_t kBudget = size_t{256} << 10;
    static constexpr size_t kMinCharge = 2048;
    // Frames of a burst read before the consumer is woken.
    static constexpr size_t kWakeBatch = 32;
    static constexpr size_t kTakeOver = 64;
    static constexpr size_t kGiveBackBelow = 8;

private:
    struct Record;
    void run();
    bool room() const;
    void publish(size_t bytes);
    void wake_consumer();
    uint64_t writable_tail(); // where the next record goes, past an unusable end
    void hand_back();
    void take_over();
    bool watch(int fd, bool on);
    static void kick(int fd);
    static void clear(int fd);

    FramePort& m_tap;
    std::unique_ptr<uint8_t[]> m_ring;
    int m_wakeFd = -1; // to the consumer: frames wait
    int m_kickFd = -1; // to the reader: stop, room again, settle, take over, give back
    int m_pollFd = -1; // WhenBusy: the wake and, while the caller reads it, the TAP
    const bool m_handsBack;
    bool m_direct;            // the consumer reads the TAP
    bool m_backAsked = false; // the consumer asked for the reading back
    size_t m_straight = 0;    // frames the consumer read since it last found nothing
    // Positions in bytes, only ever growing; the producer owns m_tail, the consumer m_head.
    alignas(64) std::atomic<uint64_t> m_tail{0};
    alignas(64) std::atomic<uint64_t> m_head{0};
    alignas(64) std::atomic<bool> m_wantWake{true}; // the consumer has not looked yet
    std::atomic<bool> m_wantRoom{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_threaded; // the reader reads the TAP
    std::atomic<bool> m_giveBack{false};
    std::atomic<uint64_t> m_asked{0};
    std::atomic<uint64_t> m_settled{0};
    size_t m_unsignalled = 0; // frames published since the consumer was last woken
    std::thread m_thread;
};

} // namespace quellin::edge_ports
