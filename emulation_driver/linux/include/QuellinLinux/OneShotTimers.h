// One-shot timers of the engine on timerfds (CLOCK_MONOTONIC, absolute), armed to the
// earliest deadline. A fixed table: the engine never has more than a few armed.
//
// The kernel keeps a timer on the processor of the thread that arms it, and where that
// processor is held (by the virtual machine's host, say) the timer fires only when it is
// given back. So each waiting thread of the loop has a timerfd of its own, watched by it
// alone and armed from its own thread: a thread that arms a new deadline arms its timerfd and
// nudges the others to arm theirs, and the first to fire serves what is due.
#pragma once

#include "QuellinDaemonBase/FdWatcher.h"
#include "quellin_rte/Seams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellin::os {

// Sets the calling thread's timer slack to 1 ns, so timers fire when they are due rather
// than up to 50 µs late. Call on the engine thread. false when the kernel refuses.
bool set_fine_timer_slack();

class OneShotTimers final : public rte::TimerService {
public:
    using Callback = rte::TimerCallback;
    static constexpr size_t kCapacity = 16;

    // Watches its timerfd through the watcher; throws std::system_error when the timerfd
    // cannot be made. A timer armed for `us` is due `us` after `clock`'s reading (the clock
    // its user measured `us` with: while a batch holds the engine's clock, a timer armed
    // late in the batch is not later by the batch's own work); without one, after now.
    explicit OneShotTimers(daemon_base::FdWatcher& watcher, rte::Clock* clock = nullptr);
    ~OneShotTimers() override;
    OneShotTimers(const OneShotTimers&) = delete;
    OneShotTimers& operator=(const OneShotTimers&) = delete;

    // Calls callback(context) once, `us` microseconds from now. Gives a handle of 0 or
    // more, or -1 when the table is full. Handles of fired or cancelled timers are never
    // valid again (a slot that is reused gets a new handle).
    int arm_us(uint64_t us, Callback callback, void* context) override;
    using rte::TimerService::arm;
    // Disarms a timer that has not fired; false when the handle is not armed.
    bool cancel(int handle) override;

    size_t armed() const;
    // The first waiter's timerfd, and every waiter's.
    int fd() const { return m_waiters[0].timer; }
    std::vector<int> fds() const;
    // Fires what is due, earliest first; the watcher calls it when the timerfd is readable.
    size_t fire_due();

private:
    struct Slot {
        bool armed = false;
        uint32_t generation = 0;
        uint64_t deadline_us = 0;
        uint64_t order = 0;
        Callback callback = nullptr;
        void* context = nullptr;
    };
    struct Waiter {
        int timer = -1;
        int nudge = -1;     // an eventfd: arm your timer
        uint64_t armed = 0; // what its timerfd is set to; 0 when disarmed
        bool watched = false;
    };
    static constexpr int kWaiters = 2;
    void rearm();
    void arm_own(int waiter, uint64_t earliest);
    uint64_t earliest() const;
    int waiter_now() const;
    void close_all();
    int handle_of(size_t index) const;
    Slot* slot_of(int handle);

    daemon_base::FdWatcher& m_watcher;
    rte::Clock* m_clock;
    uint64_t m_order = 0;
    std::array<Waiter, kWaiters> m_waiters{};
    std::array<Slot, kCapacity> m_slots{};
};

} // namespace quellin::os
