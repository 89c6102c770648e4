// The side-by-side figure: the same bookings as the journal tavo3-export
// writes for plain-text accounting, and the same one-year selection of one
// register run by ledger and hledger.
#include "journal_compare.h"

#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "timing_terminal.h"

namespace tavo3::bench {

void writeJournal(const std::filesystem::path& dir, const std::filesystem::path& journal) {
  const std::string cmd = "cd '" + dir.string() + "' && '" TAVO3_EXPORT_BINARY "' hledger -o '" +
                          journal.string() + "' >/dev/null";
  if (std::system(cmd.c_str()) != 0)
    throw std::runtime_error("benchmark: tavo3-export hledger failed in " + dir.string());
}

ToolRun timeTool(const std::string& command) {
  ToolRun run;
  const double w = wallMs();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  run.ms = wallMs() - w;
  run.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

bool toolInstalled(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace tavo3::bench
