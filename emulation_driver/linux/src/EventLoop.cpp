#include "QuellinLinux/EventLoop.h"

#include "QuellinDaemonBase/ThreadPolicy.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quellin::os {

namespace {
constexpr uint64_t kWakeKey = 0;
constexpr uint64_t kStoppedKey = UINT64_MAX;
thread_local int t_waiter = 0; // which waiter of run_shared() this thread is
constexpr int kMaxEvents = 64;
} // namespace

EventLoop::EventLoop() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        throw std::system_error(errno, std::generic_category(), "epoll_create1");
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stopped_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0 || m_stopped_fd < 0) {
        int saved = errno;
        for (int fd : {m_wake, m_stopped_fd})
            if (fd >= 0)
                ::close(fd);
        ::close(m_epoll);
        throw std::system_error(saved, std::generic_category(), "eventfd");
    }
    add_to(m_epoll, m_wake, EPOLLIN, kWakeKey);
}

EventLoop::~EventLoop() {
    ::close(m_stopped_fd);
    ::close(m_wake);
    ::close(m_epoll);
}

bool EventLoop::add_to(int epoll, int fd, uint32_t events, uint64_t key) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = key;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool EventLoop::watch(int fd, uint32_t events, Handler handler) {
    return add_watch(-1, fd, events, std::move(handler));
}

bool EventLoop::watch_on(int waiter, int fd, uint32_t events, Handler handler) {
    if (waiter < 0 || waiter >= kMaxWaiters)
        return false;
    return add_watch(waiter, fd, events, std::move(handler));
}

int EventLoop::current_waiter() const {
    return t_waiter;
}

int EventLoop::epoll_of(int waiter) const {
    if (waiter == 0)
        return m_epoll;
    if (waiter > 0 && static_cast<size_t>(waiter) <= m_mirrors.size())
        return m_mirrors[static_cast<size_t>(waiter) - 1];
    return -1;
}

bool EventLoop::add_watch(int waiter, int fd, uint32_t events, Handler handler) {
    if (fd < 0 || m_keys.count(fd))
        return false;
    const uint64_t key = m_next_key++;
    if (waiter <= 0 && !add_to(m_epoll, fd, events, key))
        return false;
    for (size_t i = 0; i < m_mirrors.size(); ++i)
        if (waiter < 0 || waiter == static_cast<int>(i) + 1)
            add_to(m_mirrors[i], fd, events, key);
    m_watches.emplace(key,
                      Watch{fd, events, waiter, std::make_shared<Handler>(std::move(handler))});
    m_keys.emplace(fd, key);
    return true;
}

bool EventLoop::change(int fd, uint32_t events) {
    auto it = m_keys.find(fd);
    if (it == m_keys.end())
        return false;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = it->second;
    Watch& w = m_watches.at(it->second);
    bool ok = true;
    for (int waiter = 0; waiter < waiters(); ++waiter)
        if (w.waiter < 0 || w.waiter == waiter)
            ok = ::epoll_ctl(epoll_of(waiter), EPOLL_CTL_MOD, fd, &ev) == 0 && ok;
    if (ok)
        w.events = events;
    return ok;
}

void EventLoop::unwatch(int fd) {
    auto it = m_keys.find(fd);
    if (it == m_keys.end())
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    for (int mirror : m_mirrors)
        ::epoll_ctl(mirror, EPOLL_CTL_DEL, fd, nullptr);
    m_watches.erase(it->second);
    m_keys.erase(it);
}

void EventLoop::run() {
    while (!m_stop.load())
        run_once(-1);
}

void EventLoop::run_shared(int waiters) {
    if (waiters < 2) {
        run();
        return;
    }
    // Every waiter watches the stop descriptor, which stays readable once stopped: the wake
    // descriptor is read by whichever waiter dispatches, and a waiter that finds it read
    // again would sleep on.
    add_to(m_epoll, m_stopped_fd, EPOLLIN, kStoppedKey);
    for (int i = 1; i < std::min(waiters, kMaxWaiters); ++i) {
        const int mirror = ::epoll_create1(EPOLL_CLOEXEC);
        if (mirror < 0)
            break;
        add_to(mirror, m_wake, EPOLLIN, kWakeKey);
        add_to(mirror, m_stopped_fd, EPOLLIN, kStoppedKey);
        for (const auto& [key, w] : m_watches)
            if (w.waiter < 0 || w.waiter == i)
                add_to(mirror, w.fd, w.events, key);
        m_mirrors.push_back(mirror);
    }
    std::vector<std::thread> others;
    for (size_t i = 0; i < m_mirrors.size(); ++i)
        others.push_back(daemon_base::start_with_callers_policy(
            [this, i] { wait_and_dispatch(static_cast<int>(i) + 1, m_mirrors[i]); }));
    wait_and_dispatch(0, m_epoll);
    for (auto& t : others)
        t.join();
    for (int mirror : m_mirrors)
        ::close(mirror);
    m_mirrors.clear();
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_stopped_fd, nullptr);
}

void EventLoop::wait_and_dispatch(int waiter, int epoll) {
    t_waiter = waiter;
    while (!m_stop.load()) {
        // Only a wake-up: what is ready is asked for again under the lock, another waiter
        // may have dispatched it meanwhile.
        epoll_event ready;
        if (::epoll_wait(epoll, &ready, 1, -1) < 0 && errno != EINTR)
            return;
        std::lock_guard<std::mutex> lock(m_dispatch_mutex);
        if (m_stop.load())
            return;
        dispatch_ready(epoll, 0);
    }
    t_waiter = 0;
}

int EventLoop::run_once(int timeout_ms) {
    return dispatch_ready(m_epoll, timeout_ms);
}

int EventLoop::dispatch_ready(int epoll, int timeout_ms) {
    epoll_event events[kMaxEvents];
    const int n = ::epoll_wait(epoll, events, kMaxEvents, timeout_ms);
    int handled = 0;
    int last[kMaxEvents];
    int deferred = 0;
    for (int i = 0; i < n; ++i) {
        const auto it = m_watches.find(events[i].data.u64);
        if (it != m_watches.end() &&
            std::find(m_last.begin(), m_last.end(), it->second.fd) != m_last.end())
            last[deferred++] = i;
        else
            handled += dispatch(events[i]) ? 1 : 0;
    }
    for (int i = 0; i < deferred; ++i)
        handled += dispatch(events[last[i]]) ? 1 : 0;
    run_posted();
    if (m_afterWake)
        m_afterWake();
    return handled;
}

bool EventLoop::dispatch(const epoll_event& event) {
    const uint64_t key = event.data.u64;
    if (key == kStoppedKey)
        return false;
    if (key == kWakeKey) {
        uint64_t count;
        (void)!::read(m_wake, &count, sizeof count);
        return false;
    }
    // A handler earlier in this batch may have unwatched this one: its key is gone, and a
    // new watch on the same fd has a new key.
    auto it = m_watches.find(key);
    if (it == m_watches.end())
        return false;
    std::shared_ptr<Handler> handler = it->second.handler;
    if (m_beforeDispatch)
        m_beforeDispatch();
    (*handler)(event.events);
    if (m_afterDispatch)
        m_afterDispatch();
    return true;
}

void EventLoop::run_last(int fd) {
    if (std::find(m_last.begin(), m_last.end(), fd) == m_last.end())
        m_last.push_back(fd);
}

void EventLoop::stop() {
    m_stop.store(true);
    uint64_t one = 1;
    (void)!::write(m_stopped_fd, &one, sizeof one);
    wake();
}

void EventLoop::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(m_posted_mutex);
        m_posted.push_back(std::move(fn));
    }
    wake();
}

void EventLoop::wake() {
    uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

void EventLoop::run_posted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(m_posted_mutex);
        tasks.swap(m_posted);
    }
    for (auto& task : tasks)
        task();
}

} // namespace quellin::os
