#include "QuellinEdgePorts/SendThread.h"

#include "QuellinDaemonBase/ThreadPolicy.h"

#include <cstdlib>
#include <cstring>

namespace quellin::edge_ports {

bool SendThread::wanted(int processors) {
    const char* asked = std::getenv("QUELLIN_SEND_THREAD");
    return asked && std::strcmp(asked, "on") == 0 && processors > 1;
}

SendThread::SendThread(size_t slots, size_t handOverAt, Send send)
    : m_slots(slots < 2 ? 2 : slots), m_handOverAt(handOverAt), m_send(std::move(send)),
      m_frames(new size_t[m_slots]()) {
    m_thread = daemon_base::start_with_callers_policy([this] { run(); });
}

SendThread::~SendThread() {
    m_stop.store(true);
    m_wakes.fetch_add(1);
    m_wakes.notify_one();
    m_thread.join();
    drain();
}

void SendThread::submit(size_t frames) {
    const uint64_t tail = m_tail.load();
    m_frames[tail % m_slots] = frames;
    m_pendingFrames.fetch_add(frames);
    if (frames < m_handOverAt && m_head.load() == tail && m_sleeping.load()) {
        // Nothing before it and the thread asleep: sent at once, without a wake-up.
        std::unique_lock<std::mutex> role(m_role, std::try_to_lock);
        if (role.owns_lock()) {
            m_tail.store(tail + 1);
            send_held(false);
            return;
        }
    }
    m_tail.store(tail + 1);
    if (m_sleeping.exchange(false)) {
        m_wakes.fetch_add(1);
        m_wakes.notify_one();
    }
    // The slot filled next is still held: what is held is sent here rather than waited for.
    if (tail + 1 - m_head.load() >= m_slots)
        drain();
}

void SendThread::drain() {
    std::lock_guard<std::mutex> role(m_role);
    send_held(false);
}

void SendThread::send_held(bool byThread) {
    for (uint64_t head = m_head.load(); head < m_tail.load(); head = m_head.load()) {
        const size_t slot = static_cast<size_t>(head % m_slots);
        const size_t frames = m_frames[slot];
        // Lost frames are counted before the batch shows as sent: a caller that sees
        // nothing pending finds every loss.
        m_lost.fetch_add(m_send(slot));
        m_pendingFrames.fetch_sub(frames);
        m_head.store(head + 1);
        if (byThread)
            m_byThread.fetch_add(1);
    }
}

void SendThread::run() {
    for (;;) {
        if (m_head.load() < m_tail.load()) {
            std::lock_guard<std::mutex> role(m_role);
            send_held(true);
            continue;
        }
        if (m_stop.load())
            return;
        const uint32_t wakes = m_wakes.load();
        m_sleeping.store(true);
        if (m_head.load() < m_tail.load() || m_stop.load()) {
            m_sleeping.store(false);
            continue;
        }
        m_wakes.wait(wakes);
        m_sleeping.store(false);
    }
}

} // namespace quellin::edge_ports
