#include "QuellinEdgePorts/TapReader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace quellin::edge_ports {

// Kept in the ring before each frame's bytes; `bytes` 0 marks the rest of the ring unused.
struct TapReader::Record {
    uint64_t bytes = 0; // the record's share of the ring, header and frame
    int error = 0;      // a read that failed with it, in place of a frame
    FrameInfo info;
};

namespace {
constexpr size_t kHeader = 64;
constexpr size_t kNeed = kHeader + kMaxFrameRead; // room a read asks for, in one piece
constexpr size_t align(size_t n) {
    return (n + 63) & ~size_t{63};
}
} // namespace

bool TapReader::wanted(int processors) {
    const char* asked = std::getenv("QUELLIN_TAP_READER");
    return asked && std::strcmp(asked, "on") == 0 && processors > 1;
}

TapReader::TapReader(FramePort& tap) : m_tap(tap), m_ring(new uint8_t[kRingBytes]) {
    static_assert(sizeof(Record) <= kHeader);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_kickFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0 || m_kickFd < 0) {
        const int e = errno;
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        if (m_kickFd >= 0)
            ::close(m_kickFd);
        throw std::system_error(e, std::generic_category(), "eventfd");
    }
    // The reader keeps the pace of the thread that moves the frames on.
    m_thread = std::thread([this, policy = ThreadPolicy::of_caller()] { run(policy); });
}

TapReader::~TapReader() {
    m_stop.store(true);
    kick(m_kickFd);
    m_thread.join();
    ::close(m_wakeFd);
    ::close(m_kickFd);
}

void TapReader::kick(int fd) {
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TapReader::clear(int fd) {
    uint64_t count;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool TapReader::room() const {
    const uint64_t tail = m_tail.load(std::memory_order_relaxed);
    const size_t used = tail - m_head.load(std::memory_order_acquire);
    const size_t offset = tail % kRingBytes;
    const size_t toEnd = kRingBytes - offset;
    // A read needs kNeed in one piece: at the tail, or after skipping to the ring's start.
    return used < kBudget && kRingBytes - used >= (toEnd >= kNeed ? kNeed : toEnd + kNeed);
}

void TapReader::publish(size_t bytes) {
    // Seen by the consumer before it looks whether to be woken (and the reverse there).
    m_tail.store(m_tail.load(std::memory_order_relaxed) + bytes, std::memory_order_seq_cst);
    // A consumer woken for every frame of a burst would send each on alone: it is woken
    // once a batch waits, or when the burst ends.
    if (++m_unsignalled >= kWakeBatch)
        wake_consumer();
}

void TapReader::wake_consumer() {
    if (m_unsignalled == 0)
        return;
    m_unsignalled = 0;
    if (m_wantWake.load(std::memory_order_seq_cst) && m_wantWake.exchange(false))
        kick(m_wakeFd);
}

void TapReader::run(const ThreadPolicy& policy) {
    policy.adopt();
    bool failed = false;
    bool down = false;
    while (!m_stop.load()) {
        const uint64_t asked = m_asked.load(std::memory_order_acquire);
        bool full = false;
        down = false;
        while (!failed) {
            if (!room()) {
                full = true;
                break;
            }
            uint64_t tail = m_tail.load(std::memory_order_relaxed);
            if (kRingBytes - tail % kRingBytes < kNeed) {
                // The rest of the ring cannot take a read: the consumer skips it.
                const size_t rest = kRingBytes - tail % kRingBytes;
                Record skip;
                std::memcpy(&m_ring[tail % kRingBytes], &skip, sizeof skip);
                m_tail.store(tail + rest, std::memory_order_release);
                tail += rest;
            }
            uint8_t* at = &m_ring[tail % kRingBytes];
            Record rec;
            const ReadResult r = m_tap.read(at + kHeader, kMaxFrameRead, rec.info);
            if (r == ReadResult::Empty)
                break;
            if (r == ReadResult::Failed) {
                rec.error = errno;
                failed = rec.error != ENETDOWN; // the consumer gives the TAP up
                rec.bytes = kHeader;
            } else {
                rec.bytes =
                    std::max(align(kHeader + std::min(rec.info.length, kMaxFrameRead)), kMinCharge);
            }
            std::memcpy(at, &rec, sizeof rec);
            publish(rec.bytes);
            if (rec.error == ENETDOWN) {
                down = true;
                break;
            }
        }
        wake_consumer();
        if (!full)
            m_settled.store(asked, std::memory_order_release);
        pollfd fds[2] = {{m_kickFd, POLLIN, 0}, {m_tap.fd(), POLLIN, 0}};
        nfds_t count = 2;
        if (full) {
            m_wantRoom.store(true, std::memory_order_seq_cst);
            if (room()) {
                m_wantRoom.store(false);
                continue;
            }
            count = 1;
        }
        if (failed)
            count = 1;
        // A TAP that is down reads nothing until it is up: looked at again now and then.
        const int wait = down ? 10 : -1;
        if (::poll(fds, count, wait) > 0 && (fds[0].revents & POLLIN))
            clear(m_kickFd);
    }
}

ReadResult TapReader::read(uint8_t* buffer, size_t capacity, FrameInfo& info) {
    uint64_t head = m_head.load(std::memory_order_relaxed);
    Record rec;
    for (;;) {
        if (m_tail.load(std::memory_order_acquire) == head) {
            // Woken again by the next frame; one that came meanwhile wakes the loop itself.
            clear(m_wakeFd);
            m_wantWake.store(true, std::memory_order_seq_cst);
            if (m_tail.load(std::memory_order_seq_cst) == head)
                return ReadResult::Empty;
            kick(m_wakeFd);
        }
        std::memcpy(&rec, &m_ring[head % kRingBytes], sizeof rec);
        if (rec.bytes != 0)
            break;
        head += kRingBytes - head % kRingBytes; // the rest of the ring was skipped
        m_head.store(head, std::memory_order_release);
    }
    ReadResult result = ReadResult::Frame;
    if (rec.error) {
        errno = rec.error;
        result = ReadResult::Failed;
        info = FrameInfo{};
    } else {
        info = rec.info;
        std::memcpy(buffer, &m_ring[head % kRingBytes + kHeader], std::min(info.length, capacity));
    }
    m_head.store(head + rec.bytes, std::memory_order_seq_cst);
    if (m_wantRoom.load(std::memory_order_seq_cst) && m_wantRoom.exchange(false))
        kick(m_kickFd);
    return result;
}

bool TapReader::settle(int timeoutMs) {
    const uint64_t ask = m_asked.fetch_add(1) + 1;
    kick(m_kickFd);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_settled.load(std::memory_order_acquire) < ask && room()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::usleep(50);
    }
    return true;
}

size_t TapReader::waiting() const {
    uint64_t head = m_head.load(std::memory_order_acquire);
    const uint64_t tail = m_tail.load(std::memory_order_acquire);
    size_t n = 0;
    while (head != tail) {
        Record rec;
        std::memcpy(&rec, &m_ring[head % kRingBytes], sizeof rec);
        if (rec.bytes == 0) {
            head += kRingBytes - head % kRingBytes;
            continue;
        }
        head += rec.bytes;
        ++n;
    }
    return n;
}

} // namespace quellin::edge_ports
