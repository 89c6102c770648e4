// Other processes a test starts or watches: the end of a forked child, and
// whether a process is gone.
#pragma once

#include <sys/types.h>

namespace tavo3::test {

// Waits for a forked child and answers its exit code, or -signal.
int waitChild(pid_t pid);

// Ended: no such process, or one that has died and waits to be reaped.
bool processGone(pid_t pid);

}  // namespace tavo3::test
