// Files for tests: a fresh temporary working directory, and whole files read
// and written as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavo3::test {

// Makes a new empty directory and changes into it; changes back and removes
// it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Reads a whole file (binary).
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, std::string_view bytes);

}  // namespace tavo3::test
