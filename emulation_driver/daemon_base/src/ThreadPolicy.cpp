#include "QuellinDaemonBase/ThreadPolicy.h"

#include <sched.h>

namespace quellin::daemon_base {

ThreadPolicy ThreadPolicy::of_caller() {
    ThreadPolicy p;
    sched_param param{};
    p.policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (::sched_getparam(0, &param) == 0)
        p.priority = param.sched_priority;
    return p;
}

void ThreadPolicy::adopt() const {
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return;
    sched_param param{};
    param.sched_priority = priority;
    ::sched_setscheduler(0, policy | SCHED_RESET_ON_FORK, &param);
}

int allowed_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

} // namespace quellin::daemon_base
