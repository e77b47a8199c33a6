// The engine's event loop: epoll over the control socket, the edges' sockets and the timers.
// Everything it dispatches runs on the thread that calls run(), or, with run_shared(), on
// one of its waiting threads at a time.
#pragma once

#include "QuellinDaemonBase/FdWatcher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct epoll_event;

namespace quellin::os {

class EventLoop final : public daemon_base::FdWatcher {
public:
    EventLoop(); // throws std::system_error when epoll or its wake-up fd cannot be made
    ~EventLoop() override;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    static constexpr int kMaxWaiters = 2;

    bool watch(int fd, uint32_t events, Handler handler) override;
    bool change(int fd, uint32_t events) override;
    void unwatch(int fd) override;
    int waiters() const override { return 1 + static_cast<int>(m_mirrors.size()); }
    int current_waiter() const override;
    bool watch_on(int waiter, int fd, uint32_t events, Handler handler) override;

    // Dispatches events and posted tasks until stop().
    void run();
    // As run(), on this thread and `waiters - 1` more with this thread's scheduling. Each
    // sleeps in an epoll instance of its own over the same descriptors, and the first to be
    // given a processor dispatches what is ready while the others wait for it: no event
    // waits for one particular thread, whose processor the station's programs or the
    // virtual machine's host may hold. Handlers never run at the same time.
    // At most kMaxWaiters.
    void run_shared(int waiters);
    // Waits up to timeout_ms (< 0: for ever) and dispatches what arrived; gives the number
    // of fd events handled.
    int run_once(int timeout_ms);

    // The events of `fd` run after those of every other descriptor of the same wake-up
    // (the timers after the edges' batches), and `fn` after all of them.
    void run_last(int fd);
    void after_each_wake(std::function<void()> fn) { m_afterWake = std::move(fn); }
    // `before` and `after` run around every handler the loop calls.
    void around_each_dispatch(std::function<void()> before, std::function<void()> after) {
        m_beforeDispatch = std::move(before);
        m_afterDispatch = std::move(after);
    }

    // May be called from any thread or a signal-free context: run() returns soon.
    void stop();
    bool stopped() const { return m_stop.load(); }
    // May be called from any thread: fn runs on the loop thread.
    void post(std::function<void()> fn);

private:
    struct Watch {
        int fd;
        uint32_t events;
        int waiter; // -1: every waiter
        std::shared_ptr<Handler> handler;
    };
    void wake();
    int dispatch_ready(int epoll, int timeout_ms);
    void wait_and_dispatch(int waiter, int epoll);
    bool add_to(int epoll, int fd, uint32_t events, uint64_t key);
    bool add_watch(int waiter, int fd, uint32_t events, Handler handler);
    int epoll_of(int waiter) const; // -1 when that waiter does not run
    void run_posted();
    bool dispatch(const epoll_event& event);

    int m_epoll = -1;
    int m_wake = -1;
    int m_stopped_fd = -1;      // readable for good once stopped: wakes every waiter
    std::vector<int> m_mirrors; // the other waiters' epoll instances while run_shared() runs
    std::mutex m_dispatch_mutex;
    std::atomic<bool> m_stop{false};
    uint64_t m_next_key = 1;
    std::map<uint64_t, Watch> m_watches; // registration key -> watch
    std::map<int, uint64_t> m_keys;      // fd -> registration key
    std::vector<int> m_last;             // descriptors whose events run last
    std::function<void()> m_afterWake;
    std::function<void()> m_beforeDispatch;
    std::function<void()> m_afterDispatch;
    std::mutex m_posted_mutex;
    std::vector<std::function<void()>> m_posted;
};

} // namespace quellin::os
