// The command line of the stories: the companions and the real readers
// (hledger, sqlite3, python3) run through the shell in a directory, their
// standard output and error kept apart.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tavo3::test {

struct Ran {
  int status = -1;
  std::string out, err;
};

inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// `command` by /bin/sh in `dir`.
inline Ran runIn(const std::filesystem::path& dir, const std::string& command) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "tavo3-story-run.XXXXXX").string();
  const fs::path capture = ::mkdtemp(pattern.data());
  const std::string line = "cd " + quoted(dir.string()) + " && " + command + " >" +
                           quoted((capture / "out").string()) + " 2>" +
                           quoted((capture / "err").string()) + " </dev/null";
  Ran r;
  const int st = std::system(line.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = readFile(capture / "out");
  r.err = readFile(capture / "err");
  fs::remove_all(capture);
  return r;
}

inline Ran checker(const std::filesystem::path& dir, const std::string& options = "") {
  return runIn(dir, quoted(TAVO3_PRUEFEN) + " " + options + " .");
}

inline Ran exporter(const std::filesystem::path& dir, const std::string& args) {
  return runIn(dir, quoted(TAVO3_EXPORT) + " " + args);
}

}  // namespace tavo3::test
