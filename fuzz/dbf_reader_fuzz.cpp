// Fuzz target for EA.DBF: the header parse, the file open, Table::open with a walk in record and
// date order, and a booking appended to a copy. Any inconsistency the checks find aborts, so
// libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavo3::fuzzcheck::MemoryFileSystem fs;
  const std::string problem =
      tavo3::fuzzcheck::checkDbf({reinterpret_cast<const char*>(data), size}, fs, "");
  if (!problem.empty()) {
    std::fprintf(stderr, "dbf reader: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
