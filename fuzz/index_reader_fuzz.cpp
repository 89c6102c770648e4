// Fuzz target for EADAT.NTX against a small fixed booking table: DateIndex::load alone and
// Table::setIndex. Any inconsistency the checks find aborts, so libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavo3::fuzzcheck::MemoryFileSystem fs;
  const std::string problem =
      tavo3::fuzzcheck::checkIndex({reinterpret_cast<const char*>(data), size}, fs, "");
  if (!problem.empty()) {
    std::fprintf(stderr, "index reader: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
