// The TAP reader's ring between its thread and the consumer, over a port that stands for a
// TAP: a queue in memory whose descriptor is readable while frames wait. And what the
// helper threads of the data path share: when they are made, and how they are scheduled.
#include "QuellinEdgePorts/SendThread.h"
#include "QuellinEdgePorts/TapReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quellin::edge_ports;

namespace {

class QueuePort final : public FramePort {
public:
    QueuePort() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~QueuePort() override { ::close(m_fd); }
    int fd() const override { return m_fd; }
    // A frame of `size` bytes carrying `number` in its first four bytes; `error` in its place.
    void put(uint32_t number, size_t size, int error = 0) {
        std::vector<uint8_t> f(std::max<size_t>(size, 4), static_cast<uint8_t>(number));
        std::memcpy(f.data(), &number, sizeof number);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({std::move(f), error});
        const uint64_t one = 1;
        EXPECT_EQ(::write(m_fd, &one, sizeof one), 8);
    }
    size_t held() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    ReadResult read(uint8_t* buffer, size_t capacity, FrameInfo& info) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_frames.empty()) {
            uint64_t count;
            (void)!::read(m_fd, &count, sizeof count);
            return ReadResult::Empty;
        }
        auto [frame, error] = std::move(m_frames.front());
        m_frames.pop_front();
        if (error) {
            errno = error;
            return ReadResult::Failed;
        }
        info = FrameInfo{};
        info.length = frame.size();
        std::memcpy(buffer, frame.data(), std::min(capacity, frame.size()));
        return ReadResult::Frame;
    }
    bool write(const uint8_t*, size_t) override { return true; }

private:
    int m_fd;
    std::mutex m_mutex;
    std::deque<std::pair<std::vector<uint8_t>, int>> m_frames;
};

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// The next frame or error, as the engine's loop would wait for it.
ReadResult next(TapReader& reader, std::vector<uint8_t>& buffer, FrameInfo& info) {
    for (int i = 0; i < 200; ++i) {
        const ReadResult r = reader.read(buffer.data(), buffer.size(), info);
        if (r != ReadResult::Empty)
            return r;
        readable(reader.fd(), 10);
    }
    return ReadResult::Empty;
}

uint32_t number_of(const std::vector<uint8_t>& buffer) {
    uint32_t n;
    std::memcpy(&n, buffer.data(), sizeof n);
    return n;
}

} // namespace

TEST(TapReader, FramesComeOutWholeAndInOrderThroughManyTurnsOfTheRing) {
    QueuePort port;
    TapReader reader(port);
    // Sizes from a minimal frame to a super-frame: the ring turns over several times and
    // skips its end where a read would not fit.
    const uint32_t total = 6000;
    const auto size = [](uint32_t n) -> size_t { return n % 97 == 0 ? 60000 : 60 + n % 1500; };
    std::thread producer([&] {
        for (uint32_t n = 0; n < total; ++n) {
            while (port.held() > 500)
                std::this_thread::yield();
            port.put(n, size(n));
        }
    });
    std::vector<uint8_t> buffer(kMaxFrameRead);
    uint32_t next = 0;
    while (next < total) {
        ASSERT_TRUE(readable(reader.fd(), 5000)) << "not woken for frame " << next;
        FrameInfo info;
        while (next < total &&
               reader.read(buffer.data(), buffer.size(), info) == ReadResult::Frame) {
            ASSERT_EQ(number_of(buffer), next);
            ASSERT_EQ(info.length, size(next));
            ASSERT_EQ(buffer[info.length - 1], static_cast<uint8_t>(next));
            ++next;
        }
    }
    producer.join();
}

TEST(TapReader, ASleepingConsumerIsWokenOnceAndAnEmptyRingLeavesItAsleep) {
    QueuePort port;
    TapReader reader(port);
    std::vector<uint8_t> buffer(kMaxFrameRead);
    FrameInfo info;
    EXPECT_FALSE(readable(reader.fd(), 50));
    for (uint32_t round = 0; round < 3; ++round) {
        port.put(round, 64);
        ASSERT_TRUE(readable(reader.fd(), 2000));
        ASSERT_EQ(reader.read(buffer.data(), buffer.size(), info), ReadResult::Frame);
        EXPECT_EQ(number_of(buffer), round);
        EXPECT_EQ(reader.read(buffer.data(), buffer.size(), info), ReadResult::Empty);
        EXPECT_FALSE(readable(reader.fd(), 50)) << "woken with nothing to read";
    }
    // A consumer that stops before the ring is empty is called again.
    port.put(10, 64);
    port.put(11, 64);
    ASSERT_TRUE(reader.settle());
    ASSERT_TRUE(readable(reader.fd(), 2000));
    ASSERT_EQ(reader.read(buffer.data(), buffer.size(), info), ReadResult::Frame);
    EXPECT_TRUE(readable(reader.fd(), 0));
    ASSERT_EQ(reader.read(buffer.data(), buffer.size(), info), ReadResult::Frame);
    EXPECT_EQ(number_of(buffer), 11u);
}

TEST(TapReader, WhenBusyTheReaderTakesOverFromACallerThatFallsBehindAndGivesItBackInOrder) {
    QueuePort port;
    TapReader reader(port, TapReader::Mode::WhenBusy);
    std::vector<uint8_t> buffer(kMaxFrameRead);
    FrameInfo info;
    uint32_t put = 0, got = 0;
    const auto take = [&](size_t most) {
        size_t n = 0;
        while (n < most && next(reader, buffer, info) == ReadResult::Frame) {
            EXPECT_EQ(number_of(buffer), got++);
            ++n;
        }
        return n;
    };
    // Read by the caller itself, woken by the TAP.
    EXPECT_TRUE(reader.reads_directly());
    EXPECT_FALSE(readable(reader.fd(), 0));
    port.put(put++, 60);
    EXPECT_TRUE(readable(reader.fd(), 0));
    EXPECT_EQ(take(1), 1u);
    EXPECT_TRUE(reader.reads_directly());
    // Frame after frame without an empty TAP: the reader takes over, after the frames read.
    for (int i = 0; i < 300; ++i)
        port.put(put++, 60);
    EXPECT_EQ(take(TapReader::kTakeOver), TapReader::kTakeOver);
    EXPECT_FALSE(reader.reads_directly());
    EXPECT_EQ(take(300 - TapReader::kTakeOver), 300 - TapReader::kTakeOver);
    EXPECT_EQ(reader.read(buffer.data(), buffer.size(), info), ReadResult::Empty);
    // A few frames, then nothing: the reading comes back once the ring's frames are taken.
    for (int i = 0; i < 3; ++i)
        port.put(put++, 60);
    EXPECT_EQ(take(3), 3u);
    for (int i = 0; i < 200 && !reader.reads_directly(); ++i) {
        readable(reader.fd(), 10);
        reader.read(buffer.data(), buffer.size(), info);
    }
    EXPECT_TRUE(reader.reads_directly());
    EXPECT_EQ(reader.waiting(), 0u);
    // Nothing else wakes the caller once it found the TAP empty.
    EXPECT_EQ(reader.read(buffer.data(), buffer.size(), info), ReadResult::Empty);
    EXPECT_FALSE(readable(reader.fd(), 20));
    port.put(put++, 60);
    EXPECT_TRUE(readable(reader.fd(), 0));
    EXPECT_EQ(take(1), 1u);
    EXPECT_EQ(got, put);
}

TEST(TapReader, AFullRingLeavesFramesInTheTapUntilThereIsRoom) {
    QueuePort port;
    TapReader reader(port);
    const uint32_t total = 3000;
    for (uint32_t n = 0; n < total; ++n)
        port.put(n, 64);
    ASSERT_TRUE(reader.settle());
    const size_t inRing = reader.waiting();
    EXPECT_EQ(inRing, TapReader::kBudget / TapReader::kMinCharge);
    EXPECT_EQ(port.held(), total - inRing);
    std::vector<uint8_t> buffer(kMaxFrameRead);
    FrameInfo info;
    uint32_t next = 0;
    while (next < total) {
        ASSERT_TRUE(readable(reader.fd(), 2000)) << "not woken for frame " << next;
        while (reader.read(buffer.data(), buffer.size(), info) == ReadResult::Frame)
            ASSERT_EQ(number_of(buffer), next++);
    }
    EXPECT_EQ(port.held(), 0u);
}

TEST(TapReader, AFailedReadComesOutInItsPlaceAndSettleSeesEveryFrameTheTapHeld) {
    QueuePort port;
    TapReader reader(port);
    for (uint32_t n = 0; n < 100; ++n)
        port.put(n, 64);
    ASSERT_TRUE(reader.settle());
    EXPECT_EQ(reader.waiting(), 100u);
    port.put(100, 64, EIO);
    port.put(101, 64);
    std::vector<uint8_t> buffer(kMaxFrameRead);
    FrameInfo info;
    for (uint32_t n = 0; n < 100; ++n)
        ASSERT_EQ(reader.read(buffer.data(), buffer.size(), info), ReadResult::Frame);
    errno = 0;
    ASSERT_EQ(next(reader, buffer, info), ReadResult::Failed);
    EXPECT_EQ(errno, EIO);
    // A TAP that failed so is given up: nothing after it is read.
    EXPECT_EQ(reader.read(buffer.data(), buffer.size(), info), ReadResult::Empty);
    EXPECT_FALSE(readable(reader.fd(), 50));
    EXPECT_EQ(port.held(), 1u);
}

TEST(HelperThreads, OffUnlessAskedForAndNeverOnOneProcessor) {
    using Mode = TapReader::Mode;
    const auto asking = [](const char* variable, const char* value, auto wanted, int cpus) {
        if (value)
            ::setenv(variable, value, 1);
        else
            ::unsetenv(variable);
        const auto answer = wanted(cpus);
        ::unsetenv(variable);
        return answer;
    };
    constexpr auto reader = "QUELLIN_TAP_READER", sender = "QUELLIN_SEND_THREAD";
    EXPECT_EQ(asking(reader, nullptr, TapReader::wanted, 2), Mode::None);
    EXPECT_EQ(asking(reader, "busy", TapReader::wanted, 2), Mode::WhenBusy);
    EXPECT_EQ(asking(reader, "on", TapReader::wanted, 2), Mode::Always);
    EXPECT_EQ(asking(reader, "on", TapReader::wanted, 1), Mode::None);
    EXPECT_EQ(asking(reader, nullptr, TapReader::wanted, 1), Mode::None);
    EXPECT_EQ(asking(reader, "off", TapReader::wanted, 8), Mode::None);
    EXPECT_FALSE(asking(sender, nullptr, SendThread::wanted, 8));
    EXPECT_TRUE(asking(sender, "on", SendThread::wanted, 2));
    EXPECT_FALSE(asking(sender, "on", SendThread::wanted, 1));
    EXPECT_FALSE(asking(sender, "off", SendThread::wanted, 8));
    EXPECT_GE(quellin::daemon_base::allowed_processors(), 1);
}

TEST(HelperThreads, RunWithTheRealTimePriorityOfTheThreadThatMadeThem) {
    sched_param fifo{};
    fifo.sched_priority = 1;
    // As the daemon's data path runs: its children are not real-time unless made so.
    if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &fifo) != 0)
        GTEST_SKIP() << "cannot run real-time";
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    int realTime = 0;
    {
        QueuePort port;
        TapReader reader(port);
        ASSERT_TRUE(reader.settle());
        SendThread sender(2, 1, [](size_t) { return size_t{0}; });
        sender.submit(1); // handed over: the thread has run once it was sent
        for (int i = 0; i < 2000 && sender.sent_by_thread() == 0; ++i)
            ::usleep(1000);
        ASSERT_EQ(sender.sent_by_thread(), 1u);
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            const pid_t tid = std::stoi(task.path().filename().string());
            sched_param p{};
            if (tid != self && (::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO &&
                ::sched_getparam(tid, &p) == 0 && p.sched_priority == 1)
                ++realTime;
        }
    }
    sched_param other{};
    ASSERT_EQ(::sched_setscheduler(0, SCHED_OTHER, &other), 0);
    EXPECT_EQ(realTime, 2);
}
