// Waiting for and looking at other processes.
#include "support/processes.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace tavo3::test {

int waitChild(pid_t pid) {
  int status = 0;
  // -1000 and -1001 lie outside the range of exit codes and negated signal numbers.
  if (::waitpid(pid, &status, 0) != pid) return -1000;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1001;
}

bool processGone(pid_t pid) {
  // Signal 0 only probes; a refusal for lack of permission still means the process exists.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  stat >> pidField >> name >> state;
  return state == "Z";
}

}  // namespace tavo3::test
