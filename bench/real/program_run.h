// The release binary of tavo3 run as a user runs it, for timing from the
// outside: on a pseudo-terminal of 80 x 25 whose output this process reads
// and throws away, or inside tmux (80 x 25), with the keys sent by
// `tmux send-keys`. Nothing of the program is linked in: the same harness
// times any build, the program of before included.
//
// A key is timed from its sending (on the pseudo-terminal: the write; in
// tmux: the send-keys command written to a control-mode client attached
// from the start, as a client started per key takes milliseconds to
// start on a loaded machine) until the program is back
// waiting for a key: its main thread asleep in the curses wait on the
// terminal (read /proc/PID/task/PID/syscall) after it has run at all since
// the key (the run count in /proc/PID/task/PID/schedstat). CPU per key is the
// main thread's run time over the same span (schedstat, nanoseconds);
// threads the program starts are in the whole run's figure, taken with
// wait4 when the program has ended.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo3::realbench {

std::int64_t nowNs();  // CLOCK_MONOTONIC, the same in every process

// A key or keys as typed: text (letters and digits), or a named key.
struct Keys {
  enum Kind { Text, Enter, End, Down } kind = Text;
  std::string text;
  static Keys of(std::string t) { return {Text, std::move(t)}; }
  static Keys enter() { return {Enter, {}}; }
  static Keys end() { return {End, {}}; }
  static Keys down() { return {Down, {}}; }
};

struct KeyTime {
  double wallMs = 0;
  double cpuMs = 0;  // main thread
};

struct RunEnd {
  int status = -1;     // exit status, -1 when not known (tmux) or killed
  double cpuMs = -1;   // user + system of the whole process (wait4)
  double peakMB = -1;  // ru_maxrss
};

enum class Host { Pty, Tmux };

class ProgramRun {
 public:
  // Starts `binary` in `dir` with TAVO3_PRINTER=dir/DRUCKER.PRN. `selfExe`
  // is this harness, used in tmux as the wrapper that notes the clock
  // before it becomes the program (--exec-stamped). `cpus`, when not empty,
  // is the CPU list the program is held to (sched_setaffinity). `term` is
  // TERM on the pseudo-terminal; tmux gives its panes its own ("screen").
  ProgramRun(Host host, const std::filesystem::path& binary, const std::filesystem::path& dir,
             const std::filesystem::path& selfExe, const std::string& cpus,
             const std::string& term = "xterm");
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The clock just before the program's exec.
  std::int64_t startedNs() const { return started_; }
  // Waits until the program waits for a key (the first wait: no key sent);
  // answers the clock then.
  std::int64_t waitForKeyWait(double seconds = 600);
  // Types and waits for the key wait after it, untimed.
  void type(const Keys& k);
  // Types and times, until the next key wait.
  KeyTime timed(const Keys& k, double seconds = 600);
  // What the terminal showed since the last call (pseudo-terminal: the raw
  // output; tmux: the captured screen).
  std::string takeOutput();
  // CPU of the whole process so far, its ended threads included
  // (/proc/PID/stat, in steps of 10 ms).
  double processCpuMs();
  // Waits until the threads the program left working (a check of the
  // journal in the background) have ended or stopped using the CPU;
  // answers the milliseconds waited.
  double waitForOwnThreads(double seconds = 600);
  // Types without waiting (the key that ends the program).
  void press(const Keys& k) { send(k); }
  // Waits for the program to end (after the keys that end it).
  RunEnd finish(double seconds = 600);

 private:
  void send(const Keys& k);
  bool drain();  // pseudo-terminal output read; false at its end
  bool atKeyWait();
  std::uint64_t runCount();
  std::uint64_t mainCpuNs();
  std::int64_t waitIdle(std::uint64_t runsBefore, double seconds);

  Host host_;
  pid_t pid_ = -1;
  int master_ = -1;
  int syscallFd_ = -1, schedFd_ = -1;
  std::int64_t started_ = 0;
  std::string output_;
  std::string tmuxSocket_, stampFile_;
  pid_t control_ = -1;  // tmux -C: the keys' way into tmux
  int controlIn_ = -1, controlOut_ = -1;
  bool ended_ = false;
};

// Runs a command to its end in a fresh process (stdout to /dev/null,
// stderr to `errFile`), in `dir` when given: wall, CPU and peak from wait4.
struct CommandRun {
  int status = -1;
  double wallMs = 0, cpuMs = 0, peakMB = 0;
};
CommandRun runCommand(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                      const std::filesystem::path& errFile, const std::string& cpus = {});

// The wrapper's side of --exec-stamped: writes the clock to `stampFile`,
// then becomes `binary` (with TAVO3_PRINTER set); answers only on failure.
int execStamped(const char* stampFile, const char* printer, const char* cpus, const char* binary);

// Holds the calling process (and what it execs) to the CPU list "0-3,8".
void holdToCpus(const std::string& cpus);

}  // namespace tavo3::realbench
