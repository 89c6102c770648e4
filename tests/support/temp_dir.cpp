// The temporary working directory and the whole-file helpers of the tests.
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tavo3::test {

namespace fs = std::filesystem;

// The working directory belongs to the whole process, so nested objects must be destroyed in
// reverse order.
TempDir::TempDir() : previous_(fs::current_path()) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = fs::temp_directory_path() / ("tavo3-test-" + std::to_string(rd()));
    // False means the name already exists, so another number is tried; other errors throw.
    if (fs::create_directory(p)) {
      path_ = p;
      break;
    }
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary directory");
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  // Removing entries needs owner rights on the directory, which a test may have taken away.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  // A missing file gives an empty string, just like an empty one.
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tavo3::test
