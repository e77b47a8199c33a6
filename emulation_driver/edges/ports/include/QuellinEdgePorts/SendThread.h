// A thread that sends a packet socket's batches while the data path's thread goes on with the
// next ones. The caller fills slot current() and hands it over with submit(); batches leave
// one at a time in the order they were handed over, whoever sends them. Whoever is awake
// sends: a small batch with nothing before it while the thread sleeps is sent by the caller
// at once (no wake-up to wait for), and a caller that finds every slot taken sends what is
// held itself. The thread sleeps in the kernel (a futex) while there is nothing to send and
// runs with the scheduling of the thread that made it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quellin::edge_ports {

class SendThread {
public:
    // Sends slot `slot`; gives the number of frames not taken.
    using Send = std::function<size_t(size_t slot)>;

    // Whether a packet socket sends on a thread of its own: when QUELLIN_SEND_THREAD=on, where
    // the daemon may run on more than one processor. Off by default: with the station busy,
    // batches handed over may wait for the thread to be given a processor.
    static bool wanted(int processors);

    // Batches of fewer frames than `handOverAt`, with nothing before them and the thread
    // asleep, are sent by the caller.
    SendThread(size_t slots, size_t handOverAt, Send send);
    ~SendThread(); // sends what was handed over, then ends the thread
    SendThread(const SendThread&) = delete;
    SendThread& operator=(const SendThread&) = delete;

    // The slot the caller fills.
    size_t current() const { return static_cast<size_t>(m_tail.load() % m_slots); }
    // Hands the current slot, of `frames` frames, over and moves on to the next one.
    void submit(size_t frames);
    // Sends, on the caller's thread, everything handed over that was not sent yet.
    void drain();
    // Frames not taken since the last call, whoever sent them.
    size_t take_lost() { return m_lost.exchange(0); }
    // Frames handed over and not yet sent.
    size_t pending_frames() const { return m_pendingFrames.load(); }
    // Batches the thread sent (not the caller).
    uint64_t sent_by_thread() const { return m_byThread.load(); }

private:
    void run();
    void send_held(bool byThread); // under m_role

    const size_t m_slots;
    const size_t m_handOverAt;
    Send m_send;
    std::unique_ptr<size_t[]> m_frames; // per slot, while handed over
    std::mutex m_role;                  // held by whoever sends
    std::atomic<uint64_t> m_tail{0};    // slots handed over
    std::atomic<uint64_t> m_head{0};    // slots sent
    std::atomic<size_t> m_pendingFrames{0};
    std::atomic<uint32_t> m_wakes{0};
    std::atomic<bool> m_sleeping{false};
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_lost{0};
    std::atomic<uint64_t> m_byThread{0};
    std::thread m_thread;
};

} // namespace quellin::edge_ports
