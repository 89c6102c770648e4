// The program on a pseudo-terminal or in tmux, and commands to their end,
// timed from the outside (see program_run.h).
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavo3::realbench {

namespace fs = std::filesystem;

// Runs a program on a terminal of 80 x 25 and times each key from outside, by looking at what the
// kernel tells in /proc. The constructor starts the program, either straight on a pseudo-terminal
// or in a private tmux server, takes the start stamp written just before exec and opens the main
// thread's /proc files. A key is then timed in one order: the run count is read, the key sent, and
// waitIdle polls until the thread has run again and sleeps in a key wait. Stamps come from the
// monotonic clock, which processes share, so one taken in the child can be compared with the
// parent's. finish must see the end of the program, or the destructor kills it.
std::int64_t nowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Takes a list such as "0,2-4", which sets CPUs 0, 2, 3 and 4; an empty list leaves the affinity
// as it is. The mask survives exec and is inherited by later threads and children, so setting it
// before exec holds the whole program. Text that is no number throws out of stoi, which is why the
// forked children catch everything and exit.
void holdToCpus(const std::string& cpus) {
  if (cpus.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream in(cpus);
  for (std::string part; std::getline(in, part, ',');) {
    const auto dash = part.find('-');
    const int lo = std::stoi(part.substr(0, dash));
    const int hi = dash == std::string::npos ? lo : std::stoi(part.substr(dash + 1));
    for (int c = lo; c <= hi; ++c)
      CPU_SET(c, &set);
  }
  if (::sched_setaffinity(0, sizeof set, &set) != 0)
    throw std::runtime_error("bad CPU list " + cpus);
}

namespace {

void setProgramEnvironment(const char* printer) {
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("TAVO3_PRINTER", printer, 1);
}

// Runs a command (tmux's client) to its end, output thrown away.
pid_t spawnQuiet(const std::vector<std::string>& argv) {
  // Comes back as soon as the child exists, not when it ends: the caller has to hand the pid to
  // waitFor, which reaps it.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // execvp wants a null-terminated array of char*; the pointers go into argv's strings, which
    // stay alive until the exec replaces the process.
    std::vector<char*> a;
    for (const std::string& s : argv)
      a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    ::execvp(a[0], a.data());
    ::_exit(127);
  }
  return pid;
}

// A signal that interrupts the wait starts it again. A child killed by a signal answers -1, and
// 127 is what spawnQuiet's child exits with when the exec failed.
int waitFor(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The command goes through the shell and its exit status is dropped, so a failed one answers just
// what it printed, possibly nothing.
std::string captured(const std::string& cmd) {
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    out.append(buf, n);
  ::pclose(f);
  return out;
}

// Reads from offset 0 each time, so one open descriptor gives fresh values at every look, without
// the cost of opening the file again. A failed read answers an empty string, which the callers
// take as "not waiting" or as zero counts.
std::string readProc(int fd) {
  char buf[512];
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

// Comes back only if the exec failed. Environment and CPUs are set before the stamp, so their cost
// is not counted as the program's start.
int execStamped(const char* stampFile, const char* printer, const char* cpus, const char* binary) {
  setProgramEnvironment(printer);
  holdToCpus(cpus);
  {
    // The inner block closes the stream before the exec, which would otherwise discard the
    // buffered stamp.
    std::ofstream out(stampFile);
    out << nowNs() << "\n";
  }
  ::execl(binary, binary, static_cast<char*>(nullptr));
  std::perror(binary);
  return 127;
}

ProgramRun::ProgramRun(Host host, const fs::path& binary, const fs::path& dir,
                       const fs::path& selfExe, const std::string& cpus, const std::string& term)
    : host_(host) {
  if (!fs::exists(binary)) throw std::runtime_error("no program " + binary.string());
  const std::string printer = (dir / "DRUCKER.PRN").string();
  if (host == Host::Pty) {
    // Both ends close on exec, so the program does not inherit the pipe.
    int stamp[2];
    if (::pipe2(stamp, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::setenv("TERM", term.c_str(), 1);
      setProgramEnvironment(printer.c_str());
      try {
        holdToCpus(cpus);
      } catch (...) {
        ::_exit(126);
      }
      // Last step before the exec: folder, environment and CPUs are already set and stay out of
      // the start-up time.
      const std::int64_t t = nowNs();
      if (::write(stamp[1], &t, sizeof t) != sizeof t) ::_exit(126);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(stamp[1]);
    // Blocks until the child has written its stamp. A child that exits earlier leaves the pipe at
    // end of file, as the parent's own writing end is closed by now, and the short read reports
    // it.
    if (::read(stamp[0], &started_, sizeof started_) != sizeof started_)
      throw std::runtime_error("the program did not start");
    ::close(stamp[0]);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  } else {
    // The harness's own files stay out of the books' folder.
    tmuxSocket_ = "tavo3-bench-" + std::to_string(::getpid());
    const fs::path own = fs::temp_directory_path() / tmuxSocket_;
    fs::create_directories(own);
    stampFile_ = (own / "started").string();
    fs::remove(stampFile_);
    const std::string conf = (own / "tmux.conf").string();
    {
      std::ofstream c(conf);
      // Without the status line the program gets all 25 rows; with remain-on-exit off the pane
      // goes away when the program ends.
      c << "set -g status off\nset -g remain-on-exit off\n";
    }
    // The arguments after --exec-stamped stand in the order of execStamped's parameters; an empty
    // CPU list is still passed, to keep the binary in its place.
    const int rc = waitFor(spawnQuiet({"tmux",
                                       "-L",
                                       tmuxSocket_,
                                       "-f",
                                       conf,
                                       "new-session",
                                       "-d",
                                       "-s",
                                       "run",
                                       "-x",
                                       "80",
                                       "-y",
                                       "25",
                                       "-c",
                                       dir.string(),
                                       selfExe.string(),
                                       "--exec-stamped",
                                       stampFile_,
                                       printer,
                                       cpus.empty() ? "" : cpus,
                                       binary.string()}));
    if (rc != 0) throw std::runtime_error("tmux did not start");
    // The exec keeps the process id, so the pane's pid is also the program's.
    pid_ = std::stoi(captured("tmux -L " + tmuxSocket_ + " display -p -t run '#{pane_pid}'"));
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    // One control client stays attached for the whole run and takes the keys as command lines on
    // its standard input. Starting a tmux client for every key would add that client's own start
    // to each time.
    control_ = ::fork();
    if (control_ < 0) throw std::runtime_error("fork failed");
    if (control_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("tmux", "tmux", "-L", tmuxSocket_.c_str(), "-C", "attach-session", "-f", "no-output",
               "-t", "run", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    controlIn_ = in[1];
    controlOut_ = out[0];
    ::fcntl(controlOut_, F_SETFL, ::fcntl(controlOut_, F_GETFL) | O_NONBLOCK);
    const std::int64_t until = nowNs() + 10'000'000'000;
    // The stamp file may not be there yet, or be empty; started_ stays 0 then and the file is
    // opened anew, for at most 10 seconds.
    while (!started_) {
      std::ifstream stamp(stampFile_);
      if (!(stamp >> started_)) started_ = 0;
      if (!started_ && nowNs() > until)
        throw std::runtime_error("the program did not start in tmux");
    }
  }
  // The task whose number equals the pid is the main thread; what other threads do does not show
  // in these two files.
  const std::string task = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_);
  syscallFd_ = ::open((task + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
  schedFd_ = ::open((task + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
  if (syscallFd_ < 0 || schedFd_ < 0) throw std::runtime_error("cannot watch the program in /proc");
}

ProgramRun::~ProgramRun() {
  // After finish the pid is no longer ours to signal. In tmux the program is not a child of the
  // harness, so there is nothing to wait for.
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    if (host_ == Host::Pty) ::waitpid(pid_, nullptr, 0);
  }
  // The server goes first and the pipes are closed next, so that the control client has ended or
  // will end when it is waited for.
  if (host_ == Host::Tmux) waitFor(spawnQuiet({"tmux", "-L", tmuxSocket_, "kill-server"}));
  if (controlIn_ >= 0) ::close(controlIn_);
  if (controlOut_ >= 0) ::close(controlOut_);
  if (control_ > 0) waitFor(control_);
  if (!stampFile_.empty()) {
    std::error_code ec;
    // The parent folder is the harness's own temporary one, with the stamp and tmux.conf in it.
    fs::remove_all(fs::path(stampFile_).parent_path(), ec);
  }
  if (master_ >= 0) ::close(master_);
  if (syscallFd_ >= 0) ::close(syscallFd_);
  if (schedFd_ >= 0) ::close(schedFd_);
}

// Answers false only when the pseudo-terminal has closed; "nothing to read just now" is true. Both
// descriptors must be non-blocking, or the loops would hang here. In tmux there is no master, so
// the end of the program is not noticed here.
bool ProgramRun::drain() {
  char buf[65536];
  if (controlOut_ >= 0)  // the control client's answers, not looked at
    while (::read(controlOut_, buf, sizeof buf) > 0) {
    }
  if (master_ < 0) return true;
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      // Kept only as far as a marker can be looked for; a report's screen
      // output would otherwise grow without need.
      output_.append(buf, static_cast<std::size_t>(n));
      // Past 1 MiB the front is cut so that the last 512 KiB stay: at 1,048,577 bytes, 524,289 are
      // erased and 524,288 kept.
      if (output_.size() > (1u << 20)) output_.erase(0, output_.size() - (1u << 19));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;  // EIO: the program has gone
  }
}

// Asleep in the curses wait for a key: poll with a time-out (curses waits
// in slices), or a read of the terminal.
bool ProgramRun::atKeyWait() {
  const std::string s = readProc(syscallFd_);
  // A line starting with "-1" (blocked, but not in a system call) is turned away here too.
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;  // "running", or gone
  std::istringstream in(s);
  long nr = -1;
  std::string a0, a1, a2;
  in >> nr >> a0 >> a1 >> a2;
  // The numbers are those of x86-64 Linux; another architecture numbers its calls differently. The
  // arguments follow in hexadecimal.
  switch (nr) {
    case 0:  // read
      // Only descriptor 0 counts: a read of a data file is work, not a key wait.
      return std::strtoull(a0.c_str(), nullptr, 16) == 0;
    case 7:  // poll
      // The third argument is the time-out. Zero means a mere look for typed-ahead keys, after
      // which the program goes on working.
      return std::strtoull(a2.c_str(), nullptr, 16) != 0;
    case 23:   // select
    case 270:  // pselect6
    case 271:  // ppoll
      return true;
    default:
      return false;
  }
}

// The third field of schedstat counts how often the thread was put on a CPU. It moves whenever the
// thread wakes, even for work too short to be caught running.
std::uint64_t ProgramRun::runCount() {
  std::istringstream in(readProc(schedFd_));
  std::uint64_t cpu = 0, wait = 0, runs = 0;
  in >> cpu >> wait >> runs;
  return runs;
}

std::uint64_t ProgramRun::mainCpuNs() {
  std::istringstream in(readProc(schedFd_));
  std::uint64_t cpu = 0;
  in >> cpu;
  return cpu;
}

// Needs both a changed run count and a key wait. With the wait alone, the sleep from before the
// key would pass for the answer to it; so runsBefore has to be read before the key is sent.
std::int64_t ProgramRun::waitIdle(std::uint64_t runsBefore, double seconds) {
  const std::int64_t t0 = nowNs();
  const std::int64_t until = t0 + static_cast<std::int64_t>(seconds * 1e9);
  for (;;) {
    if (!drain()) throw std::runtime_error("the program ended while it was timed");
    if (runCount() != runsBefore && atKeyWait()) {
      // The time is taken before the last output is gathered, so reading it is not counted.
      const std::int64_t t = nowNs();
      drain();
      return t;
    }
    const std::int64_t t = nowNs();
    if (t > until) throw std::runtime_error("the program did not come back to a key wait");
    // Looked at every 20 µs for the first 20 ms, then every 0.1 ms (at most
    // half a per cent on what takes longer); asleep in between (output
    // wakes it at once), so the harness keeps no CPU busy that the
    // program's threads could use.
    const long pause = t - t0 > 20'000'000 ? 100'000 : 20'000;
    // The pseudo-terminal can wake the harness early; in tmux there is no such descriptor and the
    // pause is slept out.
    if (master_ >= 0) {
      pollfd p{master_, POLLIN, 0};
      const timespec ts{0, pause};
      ::ppoll(&p, 1, &ts, nullptr);
    } else {
      const timespec ts{0, pause};
      ::nanosleep(&ts, nullptr);
    }
  }
}

std::int64_t ProgramRun::waitForKeyWait(double seconds) {
  // No real run count equals the largest 64-bit value, so the first key wait seen is accepted,
  // even one the program was already in.
  return waitIdle(static_cast<std::uint64_t>(-1), seconds);
}

void ProgramRun::send(const Keys& k) {
  if (host_ == Host::Pty) {
    // End and Down are sent as xterm's application-mode sequences.
    const std::string bytes = k.kind == Keys::Enter  ? std::string("\r")
                              : k.kind == Keys::End  ? "\x1bOF"
                              : k.kind == Keys::Down ? "\x1bOB"
                                                     : k.text;
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot type");
    return;
  }
  // tmux turns named keys into what its pane's terminal type sends.
  std::string cmd = "send-keys -t run";
  if (k.kind == Keys::Text) {
    // "-l" sends the text literally instead of as key names, and "--" lets it begin with "-".
    cmd += " -l -- ";
    for (char c : k.text) {
      // The line is parsed by tmux, where blanks, quotes and semicolons have a meaning; refusing
      // them spares any quoting.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-')
        throw std::runtime_error("only letters, digits, + and - are typed into tmux");
      cmd += c;
    }
  } else {
    cmd += k.kind == Keys::Enter ? " Enter" : k.kind == Keys::End ? " End" : " Down";
  }
  cmd += "\n";
  if (::write(controlIn_, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size()))
    throw std::runtime_error("cannot type into tmux");
}

void ProgramRun::type(const Keys& k) {
  const std::uint64_t runs = runCount();
  send(k);
  waitIdle(runs, 600);
}

KeyTime ProgramRun::timed(const Keys& k, double seconds) {
  // Both counters are read before the clock starts, and the clock before the key is sent, so the
  // answer cannot begin ahead of them. The second figure is CPU time of the main thread alone.
  const std::uint64_t runs = runCount();
  const std::uint64_t cpu0 = mainCpuNs();
  const std::int64_t t0 = nowNs();
  send(k);
  const std::int64_t t1 = waitIdle(runs, seconds);
  return {static_cast<double>(t1 - t0) / 1e6, static_cast<double>(mainCpuNs() - cpu0) / 1e6};
}

double ProgramRun::waitForOwnThreads(double seconds) {
  const std::int64_t t0 = nowNs();
  const std::int64_t until = t0 + static_cast<std::int64_t>(seconds * 1e9);
  const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
  // Answers the number of threads besides the main one and their summed CPU time. A thread that
  // ends during the walk just adds no time.
  auto othersCpu = [&] {
    std::uint64_t sum = 0;
    int count = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tasks, ec)) {
      if (e.path().filename() == std::to_string(pid_)) continue;
      std::ifstream in(e.path() / "schedstat");
      std::uint64_t ns = 0;
      if (in >> ns) sum += ns;
      ++count;
    }
    return std::make_pair(count, sum);
  };
  auto [count, cpu] = othersCpu();
  // Threads that stay but have not worked for half a second (a pool)
  // count as done; the journal check pauses between its pieces for less.
  int still = 0;
  std::int64_t lastWork = t0;
  while (count > 0 && still < 10 && nowNs() < until) {
    ::usleep(50'000);
    const auto [c, u] = othersCpu();
    // Ten unchanged looks, 50 ms apart, make the half second; a thread that comes, goes or works
    // starts the count again.
    still = c == count && u == cpu ? still + 1 : 0;
    if (!still) lastWork = nowNs();
    count = c;
    cpu = u;
  }
  // Counts to the last change seen, not to the end of the quiet half second; 0 if the other
  // threads did nothing. When time runs out, it is likewise the last change so far.
  return static_cast<double>(lastWork - t0) / 1e6;
}

double ProgramRun::processCpuMs() {
  // Covers all threads, unlike mainCpuNs, but in clock ticks: at 100 a second, utime 12 and stime
  // 3 make 150 ms.
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which is in brackets and may
  // hold blanks: state is the 3rd field, utime and stime the 14th and 15th.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // Skips fields 3 to 13, eleven in all, so that the next one read is utime.
  for (int i = 3; i < 14; ++i)
    rest >> field;
  double utime = 0, stime = 0;
  rest >> utime >> stime;
  return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The two hosts answer different things: tmux the pane's text as it stands now, the
// pseudo-terminal the raw bytes, escape sequences included, since the last call, which are then
// forgotten.
std::string ProgramRun::takeOutput() {
  if (host_ == Host::Tmux) return captured("tmux -L " + tmuxSocket_ + " capture-pane -p -t run");
  drain();
  std::string out;
  out.swap(output_);
  return out;
}

RunEnd ProgramRun::finish(double seconds) {
  RunEnd end;
  const std::int64_t until = nowNs() + static_cast<std::int64_t>(seconds * 1e9);
  if (host_ == Host::Pty) {
    // Output must be read on while waiting: a program writing to a full terminal would block and
    // not reach its end.
    while (drain()) {
      if (nowNs() > until) throw std::runtime_error("the program did not end");
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 50);
    }
    int st = 0;
    rusage ru{};
    ::wait4(pid_, &st, 0, &ru);
    end.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    end.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    // Linux gives ru_maxrss in KiB.
    end.peakMB = ru.ru_maxrss * 1024.0 / 1e6;
  } else {
    // Signal 0 only asks whether the process exists. As it is tmux's child, there is no status or
    // usage to collect, and those fields of the answer keep their defaults.
    while (::kill(pid_, 0) == 0) {
      if (nowNs() > until) throw std::runtime_error("the program did not end");
      ::usleep(2000);
    }
  }
  ended_ = true;
  return end;
}

CommandRun runCommand(const std::vector<std::string>& argv, const fs::path& dir,
                      const fs::path& errFile, const std::string& cpus) {
  // The clock runs from before the fork to after the reaping, so process start and end are
  // included.
  const std::int64_t t0 = nowNs();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    // Opened after the change of folder, so a relative errFile lands in dir. Each run empties the
    // file first.
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 1);
    if (err >= 0) ::dup2(err, 2);
    try {
      holdToCpus(cpus);
    } catch (...) {
      ::_exit(126);
    }
    std::vector<char*> a;
    for (const std::string& s : argv)
      a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    ::execvp(a[0], a.data());
    ::_exit(127);
  }
  int st = 0;
  rusage ru{};
  while (::wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
  }
  CommandRun r;
  r.wallMs = static_cast<double>(nowNs() - t0) / 1e6;
  // 126 stands for a failed preparation and 127 for a failed exec, unless the command itself exits
  // with them; -1 is an end by signal.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
            (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  r.peakMB = ru.ru_maxrss * 1024.0 / 1e6;
  return r;
}

}  // namespace tavo3::realbench
