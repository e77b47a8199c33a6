#include "QuellinLinux/OneShotTimers.h"

#include "QuellinLinux/Clocks.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace quellin::os {

namespace {

constexpr int kSlotBits = 4; // kCapacity == 16
static_assert((1u << kSlotBits) == OneShotTimers::kCapacity);
constexpr uint32_t kGenerationMask = 0x3FFFFFF; // keeps handles positive

itimerspec absolute(uint64_t deadline_us) {
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(deadline_us / 1000000u);
    spec.it_value.tv_nsec = static_cast<long>((deadline_us % 1000000u) * 1000u);
    return spec;
}

} // namespace

bool set_fine_timer_slack() {
    return ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
}

OneShotTimers::OneShotTimers(daemon_base::FdWatcher& watcher, rte::Clock* clock)
    : m_watcher(watcher), m_clock(clock) {
    for (int w = 0; w < kWaiters; ++w) {
        Waiter& waiter = m_waiters[w];
        waiter.timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        waiter.nudge = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (waiter.timer < 0 || waiter.nudge < 0) {
            const int saved = errno;
            close_all();
            throw std::system_error(saved, std::generic_category(), "timerfd_create");
        }
        const int nudge = waiter.nudge;
        waiter.watched = m_watcher.watch_on(w, waiter.timer, EPOLLIN, [this](uint32_t) {
            fire_due();
        }) && m_watcher.watch_on(w, nudge, EPOLLIN, [this, w, nudge](uint32_t) {
            uint64_t count;
            (void)!::read(nudge, &count, sizeof count);
            arm_own(w, earliest());
        });
        if (w == 0 && !waiter.watched) {
            close_all();
            throw std::system_error(EINVAL, std::generic_category(), "cannot watch the timerfd");
        }
    }
}

OneShotTimers::~OneShotTimers() {
    close_all();
}

void OneShotTimers::close_all() {
    for (Waiter& waiter : m_waiters) {
        for (int* fd : {&waiter.timer, &waiter.nudge}) {
            if (*fd < 0)
                continue;
            m_watcher.unwatch(*fd);
            ::close(*fd);
            *fd = -1;
        }
    }
}

std::vector<int> OneShotTimers::fds() const {
    std::vector<int> fds;
    for (const Waiter& waiter : m_waiters)
        if (waiter.watched)
            fds.push_back(waiter.timer);
    return fds;
}

int OneShotTimers::waiter_now() const {
    const int w = m_watcher.current_waiter();
    return w > 0 && w < kWaiters && m_waiters[w].watched ? w : 0;
}

int OneShotTimers::handle_of(size_t index) const {
    return static_cast<int>((m_slots[index].generation << kSlotBits) | index);
}

OneShotTimers::Slot* OneShotTimers::slot_of(int handle) {
    if (handle < 0)
        return nullptr;
    Slot& slot = m_slots[static_cast<size_t>(handle) & (kCapacity - 1)];
    if (!slot.armed || slot.generation != (static_cast<uint32_t>(handle) >> kSlotBits))
        return nullptr;
    return &slot;
}

int OneShotTimers::arm_us(uint64_t us, Callback callback, void* context) {
    if (!callback)
        return -1;
    for (size_t i = 0; i < kCapacity; ++i) {
        Slot& slot = m_slots[i];
        if (slot.armed)
            continue;
        slot.armed = true;
        slot.generation = (slot.generation + 1) & kGenerationMask;
        const uint64_t from = m_clock ? m_clock->monotonic_us() : monotonic_us();
        slot.deadline_us = from + us;
        slot.order = m_order++;
        slot.callback = callback;
        slot.context = context;
        rearm();
        return handle_of(i);
    }
    return -1;
}

bool OneShotTimers::cancel(int handle) {
    Slot* slot = slot_of(handle);
    if (!slot)
        return false;
    slot->armed = false;
    rearm();
    return true;
}

size_t OneShotTimers::armed() const {
    size_t n = 0;
    for (const Slot& slot : m_slots)
        n += slot.armed ? 1 : 0;
    return n;
}

size_t OneShotTimers::fire_due() {
    // Whichever timerfd woke this waiter, its own has fired or is about to be set again.
    Waiter& own = m_waiters[waiter_now()];
    uint64_t expirations;
    (void)!::read(own.timer, &expirations, sizeof expirations);
    own.armed = 0;
    const uint64_t now = monotonic_us();
    size_t fired = 0;
    for (;;) {
        Slot* due = nullptr;
        for (Slot& slot : m_slots)
            if (slot.armed && slot.deadline_us <= now &&
                (!due || slot.deadline_us < due->deadline_us ||
                 (slot.deadline_us == due->deadline_us && slot.order < due->order)))
                due = &slot;
        if (!due)
            break;
        due->armed = false;
        due->callback(due->context); // may arm or cancel timers
        ++fired;
    }
    rearm();
    return fired;
}

uint64_t OneShotTimers::earliest() const {
    uint64_t earliest = 0;
    for (const Slot& slot : m_slots)
        if (slot.armed && (earliest == 0 || slot.deadline_us < earliest))
            earliest = slot.deadline_us;
    return earliest;
}

void OneShotTimers::arm_own(int waiter, uint64_t earliest) {
    Waiter& w = m_waiters[waiter];
    if (earliest == w.armed)
        return;
    // A zero value disarms; a deadline in the past fires at once.
    itimerspec spec = absolute(earliest);
    if (earliest != 0 && spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    ::timerfd_settime(w.timer, TFD_TIMER_ABSTIME, &spec, nullptr);
    w.armed = earliest;
}

void OneShotTimers::rearm() {
    const uint64_t next = earliest();
    const int own = waiter_now();
    arm_own(own, next);
    if (m_watcher.waiters() < 2)
        return;
    for (int w = 0; w < kWaiters; ++w) {
        if (w == own || !m_waiters[w].watched || m_waiters[w].armed == next)
            continue;
        uint64_t one = 1;
        (void)!::write(m_waiters[w].nudge, &one, sizeof one);
    }
}

} // namespace quellin::os
