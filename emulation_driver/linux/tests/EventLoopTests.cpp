#include "QuellinLinux/EventLoop.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace quellin::os;

namespace {
struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        if (r >= 0)
            ::close(r);
        if (w >= 0)
            ::close(w);
    }
    void poke() const { (void)!::write(w, "x", 1); }
    void drain() const {
        char c;
        (void)!::read(r, &c, 1);
    }
};
} // namespace

TEST(EventLoop, DispatchesWatchedFdsAndChangesAndUnwatches) {
    EventLoop loop;
    Pipe p;
    int calls = 0;
    ASSERT_TRUE(loop.watch(p.r, EPOLLIN, [&](uint32_t events) {
        EXPECT_TRUE(events & EPOLLIN);
        p.drain();
        ++calls;
    }));
    EXPECT_FALSE(loop.watch(p.r, EPOLLIN, [](uint32_t) {})); // one watch per fd
    EXPECT_EQ(loop.run_once(0), 0);
    p.poke();
    EXPECT_EQ(loop.run_once(1000), 1);
    EXPECT_EQ(calls, 1);

    ASSERT_TRUE(loop.change(p.r, 0));
    p.poke();
    EXPECT_EQ(loop.run_once(20), 0);
    ASSERT_TRUE(loop.change(p.r, EPOLLIN));
    EXPECT_EQ(loop.run_once(1000), 1);
    EXPECT_EQ(calls, 2);

    loop.unwatch(p.r);
    p.poke();
    EXPECT_EQ(loop.run_once(20), 0);
    EXPECT_FALSE(loop.change(p.r, EPOLLIN));
}

TEST(EventLoop, AHandlerThatUnwatchesAnotherInTheSameBatchStopsItsCall) {
    EventLoop loop;
    Pipe a, b;
    int calls = 0;
    ASSERT_TRUE(loop.watch(a.r, EPOLLIN, [&](uint32_t) {
        ++calls;
        loop.unwatch(b.r);
    }));
    ASSERT_TRUE(loop.watch(b.r, EPOLLIN, [&](uint32_t) {
        ++calls;
        loop.unwatch(a.r);
    }));
    a.poke();
    b.poke();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(loop.run_once(1000), 1);
    EXPECT_EQ(calls, 1);
}

TEST(EventLoop, PostAndStopWorkFromOtherThreads) {
    EventLoop loop;
    std::thread::id ran_on;
    std::thread other([&] {
        loop.post([&] { ran_on = std::this_thread::get_id(); });
        loop.post([&] { loop.stop(); });
    });
    loop.run(); // returns once the posted stop ran
    other.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(loop.stopped());

    EventLoop second;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        second.stop();
    });
    second.run();
    stopper.join();
}

TEST(EventLoop, ADescriptorRunLastWaitsForTheOthersOfItsWakeUpAndTheWakeUpHookEndsIt) {
    EventLoop loop;
    Pipe timer, a, b; // the one run last is watched first
    std::string order;
    const auto note = [&](const Pipe& p, char c) {
        return [&order, &p, c](uint32_t) {
            p.drain();
            order += c;
        };
    };
    ASSERT_TRUE(loop.watch(timer.r, EPOLLIN, note(timer, 't')));
    ASSERT_TRUE(loop.watch(a.r, EPOLLIN, note(a, 'a')));
    ASSERT_TRUE(loop.watch(b.r, EPOLLIN, note(b, 'b')));
    loop.run_last(timer.r);
    loop.after_each_wake([&] { order += '.'; });
    for (int i = 0; i < 3; ++i) {
        timer.poke();
        a.poke();
        b.poke();
        ::usleep(1000);
        order.clear();
        ASSERT_EQ(loop.run_once(1000), 3);
        ASSERT_EQ(order.size(), 4u) << order;
        EXPECT_EQ(order.substr(2), "t.");
    }
    // A wake-up without events still ends with the hook.
    order.clear();
    EXPECT_EQ(loop.run_once(0), 0);
    EXPECT_EQ(order, ".");
}

TEST(EventLoop, TheDispatchHooksRunAroundEveryHandlerAndNothingElse) {
    EventLoop loop;
    Pipe a, b;
    std::string order;
    ASSERT_TRUE(loop.watch(a.r, EPOLLIN, [&](uint32_t) {
        a.drain();
        order += 'a';
    }));
    ASSERT_TRUE(loop.watch(b.r, EPOLLIN, [&](uint32_t) {
        b.drain();
        order += 'b';
    }));
    loop.around_each_dispatch([&] { order += '('; }, [&] { order += ')'; });
    loop.post([&] { order += 'p'; });
    a.poke();
    b.poke();
    ::usleep(1000);
    ASSERT_EQ(loop.run_once(1000), 2);
    EXPECT_TRUE(order == "(a)(b)p" || order == "(b)(a)p") << order;
}

namespace {
pid_t thread_id() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}
} // namespace

TEST(EventLoop, SharedWaitersRunOneHandlerAtATimeAndAllStop) {
    EventLoop loop;
    Pipe p;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> handled{0};
    ASSERT_TRUE(loop.watch(p.r, EPOLLIN, [&](uint32_t) {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        p.drain();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++handled;
        inside.fetch_sub(1);
    }));
    std::thread runner([&] { loop.run_shared(3); });
    for (int i = 0; i < 300; ++i) {
        p.poke();
        if (i % 10 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handled.load() < 300 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(handled.load(), 300);
    EXPECT_EQ(overlaps.load(), 0);
    // A watch added while the waiters run reaches every one of them.
    Pipe later;
    std::atomic<bool> seen{false};
    loop.post([&] { loop.watch(later.r, EPOLLIN, [&](uint32_t) { later.drain(), seen = true; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later.poke();
    while (!seen.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(seen.load());
    loop.stop();
    runner.join(); // every waiter saw the stop
}

// One waiter's processor is taken by a real-time spinner pinned to it; the other waiter
// dispatches the event meanwhile. With a single waiter the event would wait for the spinner.
TEST(EventLoop, AnEventDoesNotWaitForAWaiterWhoseProcessorIsTaken) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "needs two processors";
    int held = -1;
    for (int c = 0; c < CPU_SETSIZE && held < 0; ++c)
        if (CPU_ISSET(c, &all))
            held = c;

    EventLoop loop;
    Pipe p;
    std::atomic<pid_t> handler_thread{0};
    std::atomic<uint64_t> handled_at{0};
    ASSERT_TRUE(loop.watch(p.r, EPOLLIN, [&](uint32_t) {
        p.drain();
        handler_thread = thread_id();
        handled_at =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }));
    std::atomic<pid_t> caller{0};
    std::thread runner([&] {
        caller = thread_id();
        loop.run_shared(2);
    });
    while (caller.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // both waiters asleep

    // The caller of run_shared, one of the two waiters, moves to the held processor.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(held, &one);
    ASSERT_EQ(::sched_setaffinity(caller.load(), sizeof one, &one), 0);

    std::atomic<bool> spin{true};
    std::atomic<bool> spinning{false};
    std::atomic<bool> refused{false};
    std::thread spinner([&] {
        ::sched_setaffinity(0, sizeof one, &one);
        sched_param param{};
        param.sched_priority = 50;
        if (::pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
            refused = true;
            spinning = true;
            return;
        }
        spinning = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (spin.load() && std::chrono::steady_clock::now() < end) {
        }
    });
    while (!spinning.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (refused.load()) {
        spinner.join();
        loop.stop();
        runner.join();
        GTEST_SKIP() << "real-time scheduling refused";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto poked = std::chrono::steady_clock::now();
    p.poke();
    while (handled_at.load() == 0 &&
           std::chrono::steady_clock::now() < poked + std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto waited = std::chrono::steady_clock::time_point(
                            std::chrono::steady_clock::duration(handled_at.load())) -
                        poked;
    spin = false;
    spinner.join();
    loop.stop();
    runner.join();
    ASSERT_NE(handled_at.load(), 0u);
    EXPECT_LT(waited, std::chrono::milliseconds(200));
    EXPECT_NE(handler_thread.load(), caller.load());
}
