// What the suite's parent and its measuring children share: the data sets'
// dates, the folders measured, and the child's output lines. A child is this
// binary started again with --tavo3-child; it works in a directory of its
// own and prints one line per figure on stdout:
//   T label wall_ms cpu_ms peak_kib     a timed key or phase
//   V name value                       any other value
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/date.h"
#include "timing_terminal.h"

namespace tavo3::bench {

// The bookings span the ten years up to this day, so every date can be
// typed (two-digit years are read as 19yy); the program's today follows it.
inline Date dataEnd() {
  return *Date::fromYmd(1999, 12, 31);
}
inline Date benchToday() {
  return *Date::fromYmd(2000, 1, 15);
}

// A folder of the prepared data (see bench_suite.cpp): a source and a
// direction. The report of a "folder" is the report of its source.
struct FolderCase {
  const char* name;
  int source;    // QUELLE 1..8
  bool expense;  // the expense folder
  int reportSource;
};
inline const std::vector<FolderCase>& folderCases() {
  // Source 1 holds 30 % of the bookings, 70 % of them income; source 3's
  // expenses are 0.18 %; the preparation leaves source 8 one income booking
  // and no expense, and source 7 nothing at all.
  static const std::vector<FolderCase> c{
      {"densest", 1, false, 1},
      {"sparsest", 3, true, 3},
      {"one", 8, false, 8},
      {"empty", 8, true, 7},
  };
  return c;
}
inline const FolderCase* findFolder(const std::string& name) {
  for (const FolderCase& f : folderCases())
    if (name == f.name) return &f;
  return nullptr;
}

inline void emit(const Timing& t) {
  std::printf("T %s %.6f %.6f %ld\n", t.label.c_str(), t.wall, t.cpu, t.peak);
}
inline void emitValue(const std::string& name, double v) {
  std::printf("V %s %.6f\n", name.c_str(), v);
}

// The children; each runs in its working directory (the current one) and
// answers the process's exit status. `args` follow the scenario's name.
int runProgramChild(const std::string& scenario, const std::vector<std::string>& args);
int runTableChild(const std::string& scenario, const std::vector<std::string>& args);

}  // namespace tavo3::bench
