// Other processes a test starts or watches: a command run through the
// shell with its output, the end of a forked child, and whether a process
// is gone.
#pragma once

#include <sys/types.h>

#include <string>

namespace tavo3::test {

// What a command printed (standard output and error together) and its exit
// status; -1 when it could not be started or did not exit by itself.
struct CommandRun {
  int status = -1;
  std::string out;
};
CommandRun runCommand(const std::string& command);

// `text` as one word of a shell command, in single quotes.
std::string shellQuoted(const std::string& text);

// Waits for a forked child and answers its exit code, or -signal.
int waitChild(pid_t pid);

// Ended: no such process, or one that has died and waits to be reaped.
bool processGone(pid_t pid);

}  // namespace tavo3::test
