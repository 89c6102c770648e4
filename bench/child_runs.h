// Programs measured as a user starts them: in a fresh process, for wall
// clock and peak memory, with the bench data in a folder of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavo3::bench {

// Where the prepared data sets live: TAVO3_BENCH_DATA, else the folder
// above the bench binary's.
std::filesystem::path benchDataRoot();

struct MeasuredRun {
  int status;      // the exit status, -1 when it did not exit
  long peakBytes;  // peak resident memory
};

// Runs `command` from GNU time, which starts it from its own small process:
// a child spawned straight from this one would count this process's memory
// in its ru_maxrss (Linux keeps the high-water mark across exec). Standard
// output goes to /dev/null; `dir`, when given, is the working directory;
// GNU time writes its figure to `peakFile`. Throws when it cannot start.
MeasuredRun runMeasured(const std::vector<std::string>& command,
                        const std::filesystem::path& peakFile,
                        const std::filesystem::path& dir = {});

}  // namespace tavo3::bench
