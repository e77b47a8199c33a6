// The scheduling a thread of the data path takes over from the thread that makes it. The data
// path runs real-time with SCHED_RESET_ON_FORK, so a thread it started would run as an
// ordinary one, at least until it asked for the same policy itself.
#pragma once

#include <functional>
#include <thread>

namespace quellin::daemon_base {

// Starts `fn` on a new thread that has the caller's policy and priority from its first
// instruction: the caller's reset-on-fork flag is lifted while the thread is made, and the
// new thread sets it again on itself before `fn`. A caller at an ordinary policy passes on
// its nice value as any thread does.
std::thread start_with_callers_policy(std::function<void()> fn);

// The processors this process may run on.
int allowed_processors();

} // namespace quellin::daemon_base
