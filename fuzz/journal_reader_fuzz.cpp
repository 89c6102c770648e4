// Fuzz target for EAPROT.LOG: each line parsed and written again, the chain
// of files read and replayed as the checker does, and a run started and
// ended over a small table. Any inconsistency the checks find aborts, so
// libFuzzer keeps the input.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "journal_checks.h"

namespace {

// One directory for the whole run, in memory where the machine has it;
// removed when the run ends.
struct WorkDir {
  WorkDir() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    path = std::string(base) + "/tavo3-journal-fuzz-XXXXXX";
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

const std::string& workDir() {
  static const WorkDir dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem =
      tavo3::fuzzcheck::checkJournal({reinterpret_cast<const char*>(data), size}, workDir());
  if (!problem.empty()) {
    std::fprintf(stderr, "journal reader: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
