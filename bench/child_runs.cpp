// Fresh processes under GNU time, for the benchmarks of whole programs.
#include "child_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace tavo3::bench {

namespace fs = std::filesystem;

fs::path benchDataRoot() {
  if (const char* env = std::getenv("TAVO3_BENCH_DATA")) return env;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

MeasuredRun runMeasured(const std::vector<std::string>& command, const fs::path& peakFile,
                        const fs::path& dir) {
  std::vector<std::string> args{"/usr/bin/time", "-f", "%M", "-o", peakFile.string()};
  args.insert(args.end(), command.begin(), command.end());
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start /usr/bin/time (Debian package time)");
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // GNU time writes "Command exited with non-zero status N" before the
  // figure when the command failed: the figure is the last line.
  std::ifstream in(peakFile);
  long kb = 0;
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) kb = std::strtol(l.c_str(), nullptr, 10);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, kb * 1024L};
}

}  // namespace tavo3::bench
