#include "QuellinEdgePorts/TapReader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace quellin::edge_ports {

// Kept in the ring before each frame's bytes; `bytes` 0 marks the rest of the ring unused.
struct TapReader::Record {
    uint64_t bytes = 0;    // the record's share of the ring, header and frame
    int error = 0;         // a read that failed with it, in place of a frame
    bool handBack = false; // no frame: the consumer reads the TAP itself from here on
    FrameInfo info;
};

namespace {
constexpr size_t kHeader = 64;
constexpr size_t kNeed = kHeader + kMaxFrameRead; // room a read asks for, in one piece
constexpr size_t align(size_t n) {
    return (n + 63) & ~size_t{63};
}
// Under the budget a read always finds room, whatever piece the ring's end leaves: the budget
// alone decides when the reader stops.
static_assert(TapReader::kRingBytes >= TapReader::kBudget + 2 * kNeed);
} // namespace

TapReader::Mode TapReader::wanted(int processors) {
    const char* asked = std::getenv("QUELLIN_TAP_READER");
    if (processors < 2 || !asked)
        return Mode::None;
    if (std::strcmp(asked, "on") == 0)
        return Mode::Always;
    return std::strcmp(asked, "busy") == 0 ? Mode::WhenBusy : Mode::None;
}

TapReader::TapReader(FramePort& tap, Mode mode)
    : m_tap(tap), m_ring(new uint8_t[kRingBytes]), m_handsBack(mode == Mode::WhenBusy),
      m_direct(m_handsBack), m_threaded(!m_handsBack) {
    static_assert(sizeof(Record) <= kHeader);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_kickFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_handsBack)
        m_pollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_wakeFd < 0 || m_kickFd < 0 || (m_handsBack && m_pollFd < 0) ||
        (m_handsBack && !watch(m_tap.fd(), true))) {
        const int e = errno;
        for (const int fd : {m_wakeFd, m_kickFd, m_pollFd})
            if (fd >= 0)
                ::close(fd);
        throw std::system_error(e, std::generic_category(), "eventfd");
    }
    // The reader keeps the pace of the thread that moves the frames on.
    m_thread = daemon_base::start_with_callers_policy([this] { run(); });
}

TapReader::~TapReader() {
    m_stop.store(true);
    kick(m_kickFd);
    m_thread.join();
    ::close(m_wakeFd);
    ::close(m_kickFd);
    if (m_pollFd >= 0)
        ::close(m_pollFd);
}

bool TapReader::watch(int fd, bool on) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    return ::epoll_ctl(m_pollFd, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &ev) == 0;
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

uint64_t TapReader::writable_tail() {
    const uint64_t tail = m_tail.load(std::memory_order_relaxed);
    if (kRingBytes - tail % kRingBytes >= kNeed)
        return tail;
    // The rest of the ring cannot take a read: the consumer skips it.
    const size_t rest = kRingBytes - tail % kRingBytes;
    Record skip;
    std::memcpy(&m_ring[tail % kRingBytes], &skip, sizeof skip);
    m_tail.store(tail + rest, std::memory_order_release);
    return tail + rest;
}

void TapReader::hand_back() {
    // After every frame read so far: the consumer reads the TAP once it has taken them.
    const uint64_t tail = writable_tail();
    Record rec;
    rec.bytes = kHeader;
    rec.handBack = true;
    std::memcpy(&m_ring[tail % kRingBytes], &rec, sizeof rec);
    m_threaded.store(false);
    publish(rec.bytes);
    wake_consumer();
}

void TapReader::take_over() {
    // The ring wakes the consumer, no longer the TAP; the reader reads what comes after the
    // frames the consumer read.
    watch(m_tap.fd(), false);
    watch(m_wakeFd, true);
    m_direct = false;
    m_threaded.store(true);
    kick(m_kickFd);
}

void TapReader::wake_consumer() {
    if (m_unsignalled == 0)
        return;
    m_unsignalled = 0;
    if (m_wantWake.load(std::memory_order_seq_cst) && m_wantWake.exchange(false))
        kick(m_wakeFd);
}

void TapReader::run() {
    bool failed = false;
    bool down = false;
    while (!m_stop.load()) {
        const uint64_t asked = m_asked.load(std::memory_order_acquire);
        if (m_threaded.load() && m_giveBack.load() && room()) {
            m_giveBack.store(false);
            hand_back();
        }
        if (!m_threaded.load()) {
            // The consumer reads the TAP: nothing to do until it hands the reading over.
            m_settled.store(asked, std::memory_order_release);
            pollfd kicked{m_kickFd, POLLIN, 0};
            if (::poll(&kicked, 1, -1) > 0)
                clear(m_kickFd);
            continue;
        }
        bool full = false;
        down = false;
        while (!failed) {
            if (!room()) {
                full = true;
                break;
            }
            const uint64_t tail = writable_tail();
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
    if (m_direct) {
        const ReadResult r = m_tap.read(buffer, capacity, info);
        // A consumer that reads frame after frame without finding the TAP empty does not
        // keep up: the reader takes over.
        m_straight = r == ReadResult::Frame ? m_straight + 1 : 0;
        if (m_straight >= kTakeOver)
            take_over();
        return r;
    }
    uint64_t head = m_head.load(std::memory_order_relaxed);
    Record rec;
    for (;;) {
        if (m_tail.load(std::memory_order_acquire) == head) {
            // A consumer that finds the ring empty after a few frames keeps up: it reads
            // the TAP itself again, without a wake-up on the way.
            if (m_handsBack && m_straight < kGiveBackBelow && !m_backAsked) {
                m_backAsked = true;
                m_giveBack.store(true);
                kick(m_kickFd);
            }
            m_straight = 0;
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
    if (rec.handBack) {
        m_head.store(head + rec.bytes, std::memory_order_seq_cst);
        m_direct = true;
        m_backAsked = false;
        m_straight = 0;
        // Only the TAP wakes the consumer now (a wake the reader still gives goes unseen).
        watch(m_wakeFd, false);
        watch(m_tap.fd(), true);
        return read(buffer, capacity, info);
    }
    ++m_straight;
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
        n += rec.handBack ? 0 : 1;
    }
    return n;
}

} // namespace quellin::edge_ports
