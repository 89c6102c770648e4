// Every input the fuzzers found a fault with, kept in tests/fixtures/fuzz,
// goes through the same checks as the fuzz targets (the program's own
// readers, on memory and on disk): each must be refused cleanly or read
// consistently, and no reader may change the file it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/journal_checks.h"
#include "../../fuzz/reader_checks.h"
#include "support/temp_dir.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

const fs::path kDir = fs::path(TAVO3_FIXTURES) / "fuzz";

std::vector<std::string> keptInputs() {
  std::vector<std::string> names;
  if (fs::is_directory(kDir))
    for (const auto& e : fs::directory_iterator(kDir))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The reader a kept input belongs to, by its extension.
std::string check(const std::string& name, std::string_view bytes, io::FileSystem& files,
                  const std::string& dir) {
  const std::string ext = fs::path(name).extension().string();
  if (ext == ".dbf") return fuzzcheck::checkDbf(bytes, files, dir);
  if (ext == ".ntx") return fuzzcheck::checkIndex(bytes, files, dir);
  if (ext == ".mem") return fuzzcheck::checkMemfile(bytes, files, dir);
  if (ext == ".log") {
    // The journal is read and written on the real files only.
    TempDir own;
    return fuzzcheck::checkJournal(bytes, own.path().string());
  }
  return "no reader for the extension '" + ext + "'";
}

class KeptFuzzInput : public ::testing::TestWithParam<std::string> {};

TEST_P(KeptFuzzInput, IsRefusedCleanlyOrReadConsistently) {
  const std::string bytes = readFile(kDir / GetParam());

  fuzzcheck::MemoryFileSystem memory;
  EXPECT_EQ(check(GetParam(), bytes, memory, ""), "") << "on the memory file system";

  TempDir dir;  // the real files: locks, reads and writes of the operating system
  EXPECT_EQ(check(GetParam(), bytes, io::realFileSystem(), dir.path().string()), "") << "on disk";

  EXPECT_EQ(readFile(kDir / GetParam()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KeptFuzzInput, ::testing::ValuesIn(keptInputs()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           std::string n = p.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(KeptFuzzInputs, AreThere) {
  EXPECT_FALSE(keptInputs().empty()) << kDir;
}

}  // namespace
}  // namespace tavo3::test
