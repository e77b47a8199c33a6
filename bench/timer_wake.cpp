// How late a sleeping thread wakes for a deadline on this machine, and how late the engine's
// timers serve one: a chain of one-shot deadlines, each armed when the last was served.
//
//   timer_wake [--count N] [--every-us U] [--only floor]
//
// "floor" is one real-time thread in clock_nanosleep: what no timer of any program here can
// beat (on a virtual machine, mostly the host waking a halted processor). "engine_2" and
// "engine_1" are the daemon's event loop and timers with two waiters and with one, each run
// beside a floor thread of its own ("floor_2", "floor_1"; it starts half a period after
// the engine) so that both take the same host at the same time. Each prints
// "bench path=P metric=timer_late_us_{median,p99,p999,max} value=V" lines, and the engine's
// p99 over that of the floor beside it.
#include "QuellinLinux/Clocks.h"
#include "QuellinLinux/EventLoop.h"
#include "QuellinLinux/OneShotTimers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace quellin::os;

namespace {

struct Figures {
    double median = 0, p99 = 0, p999 = 0, max = 0;
};

Figures figures(std::vector<int64_t> late) {
    Figures f;
    if (late.empty())
        return f;
    std::sort(late.begin(), late.end());
    auto at = [&](double q) {
        return static_cast<double>(late[static_cast<size_t>(q * (late.size() - 1))]);
    };
    f.median = at(0.5);
    f.p99 = at(0.99);
    f.p999 = at(0.999);
    f.max = static_cast<double>(late.back());
    return f;
}

void put(const char* path, const Figures& f) {
    std::printf("bench path=%s metric=timer_late_us_median value=%.0f\n", path, f.median);
    std::printf("bench path=%s metric=timer_late_us_p99 value=%.0f\n", path, f.p99);
    std::printf("bench path=%s metric=timer_late_us_p999 value=%.0f\n", path, f.p999);
    std::printf("bench path=%s metric=timer_late_us_max value=%.0f\n", path, f.max);
}

// The daemon's engine thread runs at a real-time priority where it may; so do these.
void real_time() {
    sched_param param{};
    param.sched_priority = 10;
    (void)::sched_setscheduler(0, SCHED_FIFO, &param);
    set_fine_timer_slack();
}

std::vector<int64_t> floor_run(int count, uint64_t every_us, uint64_t start_us = 0) {
    std::vector<int64_t> late;
    late.reserve(static_cast<size_t>(count));
    std::thread t([&] {
        real_time();
        uint64_t due = start_us ? start_us : monotonic_us();
        for (int i = 0; i < count; ++i) {
            due = std::max(due + every_us, monotonic_us() + every_us / 2);
            timespec ts{};
            ts.tv_sec = static_cast<time_t>(due / 1000000u);
            ts.tv_nsec = static_cast<long>((due % 1000000u) * 1000u);
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            late.push_back(static_cast<int64_t>(monotonic_us() - due));
        }
    });
    t.join();
    return late;
}

struct Chain {
    OneShotTimers* timers = nullptr;
    EventLoop* loop = nullptr;
    uint64_t every_us = 0;
    uint64_t due = 0;
    int left = 0;
    std::vector<int64_t> late;
};

void chain_step(void* context) {
    auto* c = static_cast<Chain*>(context);
    const uint64_t now = monotonic_us();
    c->late.push_back(static_cast<int64_t>(now - c->due));
    if (--c->left <= 0) {
        c->loop->stop();
        return;
    }
    c->due = now + c->every_us;
    c->timers->arm_us(c->every_us, chain_step, c);
}

// The engine's chain, and a floor thread beside it.
std::vector<int64_t> engine_run(int waiters, int count, uint64_t every_us,
                                std::vector<int64_t>& beside) {
    Chain chain;
    std::thread floor([&] { beside = floor_run(count, every_us, monotonic_us() + every_us / 2); });
    std::thread t([&] {
        real_time();
        EventLoop loop;
        OneShotTimers timers(loop);
        chain.timers = &timers;
        chain.loop = &loop;
        chain.every_us = every_us;
        chain.left = count;
        loop.post([&] {
            chain.due = monotonic_us() + every_us;
            timers.arm_us(every_us, chain_step, &chain);
        });
        loop.run_shared(waiters);
    });
    t.join();
    floor.join();
    return chain.late;
}

} // namespace

int main(int argc, char** argv) {
    int count = 2000;
    uint64_t every_us = 1000;
    bool only_floor = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--every-us" && i + 1 < argc)
            every_us = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--only" && i + 1 < argc && std::strcmp(argv[i + 1], "floor") == 0)
            only_floor = true, ++i;
        else {
            std::fprintf(stderr, "usage: timer_wake [--count N] [--every-us U] [--only floor]\n");
            return 2;
        }
    }
    if (only_floor) {
        put("floor", figures(floor_run(count, every_us)));
        return 0;
    }
    for (int waiters : {2, 1}) {
        std::vector<int64_t> beside;
        const Figures engine = figures(engine_run(waiters, count, every_us, beside));
        const Figures floor = figures(beside);
        const std::string path = "engine_" + std::to_string(waiters);
        put(("floor_" + std::to_string(waiters)).c_str(), floor);
        put(path.c_str(), engine);
        std::printf("bench path=%s metric=timer_late_p99_over_floor value=%.3f\n", path.c_str(),
                    floor.p99 > 0 ? engine.p99 / floor.p99 : 0.0);
    }
    return 0;
}
