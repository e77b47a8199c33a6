// The engine thread's claim on a processor. It runs real-time (SCHED_FIFO, a low priority,
// not passed on to child processes): woken by a frame or a timer it runs at once, whatever
// ordinary work the station does, and it sleeps whenever it has nothing to do, so that it
// takes the processor only for the frames. Where real-time scheduling is refused it runs at
// nice -10, before ordinary work. QUELLIN_SCHED=nice in the environment asks for the
// latter, for comparison.
#pragma once

#include <string>

namespace quellin::os {

inline constexpr int kEngineRealTimePriority = 10;
inline constexpr int kEngineNice = -10;

// Sets the calling thread's scheduling; gives what it got, for the log.
std::string raise_engine_priority();

// How many threads wait for the engine's events (EventLoop::run_shared): two where the
// daemon may run on two processors or more, so that a frame never waits for the one
// processor the host or the station's programs hold; one on a single processor.
// QUELLIN_WAITERS=1 or 2 in the environment asks for either, for comparison.
int engine_waiters(int allowed_processors);

} // namespace quellin::os
