#include "QuellinLinux/EnginePriority.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>

namespace quellin::os {

std::string raise_engine_priority() {
    std::string why;
    const char* asked = std::getenv("QUELLIN_SCHED");
    if (!asked || std::strcmp(asked, "nice") != 0) {
        sched_param param{};
        param.sched_priority = kEngineRealTimePriority;
        if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
            return "the data path runs real-time (SCHED_FIFO " +
                   std::to_string(kEngineRealTimePriority) + ")";
        why = std::string("real-time scheduling refused: ") + std::strerror(errno) + "; ";
    }
    if (::setpriority(PRIO_PROCESS, 0, kEngineNice) != 0)
        return why + "the data path runs at ordinary priority: " + std::strerror(errno);
    return why + "the data path runs at nice " + std::to_string(kEngineNice);
}

int engine_waiters(int allowed_processors) {
    const char* asked = std::getenv("QUELLIN_WAITERS");
    if (asked && std::strcmp(asked, "1") == 0)
        return 1;
    if (asked && std::strcmp(asked, "2") == 0)
        return 2;
    return allowed_processors >= 2 ? 2 : 1;
}

} // namespace quellin::os
