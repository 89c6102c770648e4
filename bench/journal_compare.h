// The journal that ledger and hledger read for the side-by-side figure, and
// timing an outside command.
#pragma once

#include <filesystem>
#include <string>

namespace tavo3::bench {

// The bookings of `dir` as `tavo3-export hledger` writes them.
void writeJournal(const std::filesystem::path& dir, const std::filesystem::path& journal);

struct ToolRun {
  bool ok = false;  // exit status 0
  double ms = 0;    // wall clock, process start to end
};
// Runs `command` through the shell, output discarded.
ToolRun timeTool(const std::string& command);
bool toolInstalled(const std::string& name);

}  // namespace tavo3::bench
