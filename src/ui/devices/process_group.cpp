// Process groups are told apart through /proc: a member's group and state are
// fields of /proc/PID/stat. Without /proc a group counts as running, so it is
// given its grace time and then killed.
#include "ui/devices/process_group.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tavo3 {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The state letter and group of process `pid`; false when it is gone.
bool readStat(const char* pid, char& state, long& group) {
  std::ifstream in(std::string("/proc/") + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name in parentheses may hold blanks and parentheses itself.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 1));
  long parent = 0;
  return static_cast<bool>(rest >> state >> parent >> group);
}

// Waits until no member of group `pgid` runs, at most `within`.
bool groupEndsWithin(pid_t pgid, std::chrono::milliseconds within) {
  const auto end = SteadyClock::now() + within;
  for (;;) {
    if (!processGroupRunning(pgid)) return true;
    if (SteadyClock::now() >= end) return false;
    ::poll(nullptr, 0, 20);
  }
}

}  // namespace

bool processGroupRunning(pid_t pgid) {
  // No process of the group at all, not even one waiting to be reaped.
  if (::kill(-pgid, 0) != 0 && errno == ESRCH) return false;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;
  bool running = false;
  while (!running) {
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    char* end = nullptr;
    std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    char state = 0;
    long group = 0;
    running =
        readStat(entry->d_name, state, group) && group == pgid && state != 'Z' && state != 'X';
  }
  ::closedir(proc);
  return running;
}

void endProcessGroup(pid_t leader, std::chrono::milliseconds grace) {
  ::kill(-leader, SIGTERM);
  if (!groupEndsWithin(leader, grace)) {
    ::kill(-leader, SIGKILL);
    // A killed process is gone as soon as it is scheduled; this only waits
    // for that, so the caller finds nothing of the group left running.
    groupEndsWithin(leader, std::chrono::milliseconds(500));
  }
  while (::waitpid(leader, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace tavo3
