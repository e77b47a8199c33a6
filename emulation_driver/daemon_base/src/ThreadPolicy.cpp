#include "QuellinDaemonBase/ThreadPolicy.h"

#include <sched.h>

namespace quellin::daemon_base {

std::thread start_with_callers_policy(std::function<void()> fn) {
    const int raw = ::sched_getscheduler(0);
    const int policy = raw < 0 ? raw : raw & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    const bool lift = (policy == SCHED_FIFO || policy == SCHED_RR) &&
                      (raw & SCHED_RESET_ON_FORK) != 0 && ::sched_getparam(0, &param) == 0 &&
                      ::sched_setscheduler(0, policy, &param) == 0;
    std::thread thread([fn = std::move(fn), lift, policy, param] {
        if (lift)
            ::sched_setscheduler(0, policy | SCHED_RESET_ON_FORK, &param);
        fn();
    });
    if (lift)
        ::sched_setscheduler(0, raw, &param);
    return thread;
}

int allowed_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

} // namespace quellin::daemon_base
