// Ending a program that was started in a process group of its own, together
// with everything it started: used for a print spooler that is given up on.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace tavo3 {

// True while a process of group `pgid` is still running. One that has died
// and waits to be reaped is over (an orphan may wait long for init to reap it).
bool processGroupRunning(pid_t pgid);

// Sends SIGTERM to the group of `leader` (its own child, and the group's
// leader), waits up to `grace` for every member to go, then SIGKILLs what is
// left. Returns once the leader has been reaped. The leader is reaped last,
// so its pid, and with it the group's number, cannot be taken by another
// process while the group is signalled.
void endProcessGroup(pid_t leader, std::chrono::milliseconds grace);

}  // namespace tavo3
