// The scheduling a thread of the data path takes over from the thread that makes it.
// The data path runs real-time with SCHED_RESET_ON_FORK, so a thread it starts would run as
// an ordinary one unless it asks for the same policy itself.
#pragma once

namespace quellin::daemon_base {

struct ThreadPolicy {
    int policy = 0;
    int priority = 0;

    // The calling thread's policy and priority, without the reset-on-fork flag.
    static ThreadPolicy of_caller();
    // Gives the calling thread this policy, when it is a real-time one (again with the flag).
    void adopt() const;
};

// The processors this process may run on.
int allowed_processors();

} // namespace quellin::daemon_base
