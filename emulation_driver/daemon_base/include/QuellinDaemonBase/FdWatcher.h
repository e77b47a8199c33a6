// The part of the daemon's event loop every layer is handed: watching file descriptors.
// Event bits are the epoll ones (EPOLLIN, EPOLLOUT, EPOLLERR, EPOLLHUP, EPOLLRDHUP).
#pragma once

#include <cstdint>
#include <functional>
#include <sys/epoll.h>

namespace quellin::daemon_base {

class FdWatcher {
public:
    using Handler = std::function<void(uint32_t events)>;

    virtual ~FdWatcher() = default;
    // Starts watching fd for events; the handler runs on the loop's thread. false on failure.
    virtual bool watch(int fd, uint32_t events, Handler handler) = 0;
    // Changes the events watched on fd.
    virtual bool change(int fd, uint32_t events) = 0;
    // Stops watching fd; safe to call from inside the fd's own handler.
    virtual void unwatch(int fd) = 0;

    // Where the loop has several waiting threads (each sleeping until any watched event,
    // one of them dispatching at a time): how many wait now, and which one the caller is
    // (0 outside a dispatch). watch_on() watches fd for that waiter alone; false where the
    // loop has no such waiter slot.
    virtual int waiters() const { return 1; }
    virtual int current_waiter() const { return 0; }
    virtual bool watch_on(int waiter, int fd, uint32_t events, Handler handler) {
        return waiter == 0 && watch(fd, events, std::move(handler));
    }

    // Level-triggered readability, the events left aside.
    bool watch_readable(int fd, std::function<void()> ready) {
        return watch(fd, EPOLLIN, [r = std::move(ready)](uint32_t) { r(); });
    }
};

} // namespace quellin::daemon_base
