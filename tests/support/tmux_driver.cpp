#include "support/tmux_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/utf8.h"

namespace tavo3::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);
// How long a program may take to end once its terminal is closed (a
// sanitized build checks for leaks at its end, slower under load).
constexpr auto kGrace = std::chrono::seconds(10);
// The program's wait for the rest of an escape sequence: a poll with this
// timeout is not a key wait yet.
constexpr long kEscapeDelayMs = 25;

// Runs a program with its arguments (no shell), returns what it wrote on
// stdout; `status` receives its exit status.
std::string run(const std::vector<std::string>& argv, int* status) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    unsetenv("TMUX");  // a test run from inside tmux must not talk to that server
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(out[0]);
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  if (status) *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return text;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Number of characters of a UTF-8 text.
int charCount(std::string_view s) {
  return static_cast<int>(utf8::length(s));
}

// Byte offset of character `index` (or the end).
std::size_t byteOffset(std::string_view s, int index) {
  int n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (isContinuation(static_cast<unsigned char>(s[i]))) continue;
    if (n == index) return i;
    ++n;
  }
  return s.size();
}

std::string uniqueName() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return "tavo3-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(rd() % 1000000);
}

// ANSI colour numbers (red = 1, blue = 4) to the PC order (blue = 1, red = 4).
int pcColour(int ansi) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (ansi < 0) return -1;
  if (ansi < 8) return kMap[ansi];
  if (ansi < 16) return kMap[ansi - 8] + 8;
  return ansi;  // 256-colour cube: passed through
}

void applySgr(const std::vector<int>& params, CellStyle& st) {
  if (params.empty()) {
    st = CellStyle{};
    return;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    int p = params[i];
    if (p == 0) {
      st = CellStyle{};
    } else if (p == 1) {
      st.bold = true;
    } else if (p == 5) {
      st.blink = true;
    } else if (p == 7) {
      st.reverse = true;
    } else if (p == 22) {
      st.bold = false;
    } else if (p == 25) {
      st.blink = false;
    } else if (p == 27) {
      st.reverse = false;
    } else if (p >= 30 && p <= 37) {
      st.fg = pcColour(p - 30);
    } else if (p == 39) {
      st.fg = -1;
    } else if (p >= 40 && p <= 47) {
      st.bg = pcColour(p - 40);
    } else if (p == 49) {
      st.bg = -1;
    } else if (p >= 90 && p <= 97) {
      st.fg = pcColour(p - 90 + 8);
    } else if (p >= 100 && p <= 107) {
      st.bg = pcColour(p - 100 + 8);
    } else if ((p == 38 || p == 48) && i + 1 < params.size()) {
      int& target = p == 38 ? st.fg : st.bg;
      if (params[i + 1] == 5 && i + 2 < params.size()) {
        target = pcColour(params[i + 2]);
        i += 2;
      } else if (params[i + 1] == 2 && i + 4 < params.size()) {
        target = -2;  // true colour: not one of ours
        i += 4;
      }
    }
  }
}

// The processes of process group `group` that have not ended (zombies
// count as ended), each as "pid (name) state S, traced by N".
std::vector<std::string> liveMembers(int group) {
  std::vector<std::string> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp ...; comm may hold blanks and parentheses.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) continue;
    std::istringstream rest(line.substr(nameEnd + 1));
    std::string state;
    long ppid = 0, pgrp = 0;
    if (!(rest >> state >> ppid >> pgrp) || pgrp != group || state == "Z") continue;
    std::string tracer = "0";
    std::ifstream status(std::string("/proc/") + e->d_name + "/status");
    for (std::string l; std::getline(status, l);)
      if (l.starts_with("TracerPid:")) tracer = l.substr(l.find_first_not_of(" \t", 10));
    out.push_back(line.substr(0, nameEnd + 1) + " state " + state + ", parent " +
                  std::to_string(ppid) + ", traced by " + tracer);
  }
  closedir(proc);
  return out;
}

// Reaps what of `group` has become ours and waits until none of it runs;
// false when some of it still runs after `timeout`.
bool groupEnds(int group, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    if (liveMembers(group).empty()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

TmuxSession::TmuxSession(Options options) : options_(std::move(options)), socket_(uniqueName()) {
  if (options_.binary.empty()) options_.binary = TAVO3_BINARY;
  if (options_.dir.empty()) throw std::invalid_argument("TmuxSession needs a directory");
  // The server and, once it is gone, the pane's processes come to this
  // process rather than to init, so that they can be waited for and reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::string term = "xterm-256color";
  bool haveLang = false, havePrinter = false;
  for (const auto& [k, v] : options_.env) {
    if (k == "TERM") term = v;
    if (k == "LANG") haveLang = true;
    if (k == "TAVO3_PRINTER") havePrinter = true;
  }
  std::string unsetText;
  for (const auto& name : options_.unset) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
      return ch == '_' || std::isalnum(static_cast<unsigned char>(ch));
    });
    if (!plain) throw std::invalid_argument("not a variable name: " + name);
    if (name == "TAVO3_PRINTER") havePrinter = true;
    unsetText += "unset " + name + "; ";
  }

  // The options must hold before the program starts: no status line (the
  // pane gets all 25 rows), the pane kept after the program ends, and TERM
  // as asked (tmux sets TERM in the pane from default-terminal).
  config_ = fs::temp_directory_path() / (socket_ + ".conf");
  {
    std::ofstream conf(config_);
    conf << "set -g status off\n"
         << "set -g remain-on-exit on\n"
         << "set -g escape-time 0\n"
         << "set -g default-terminal \"" << term << "\"\n"
         << "set -g history-limit 100\n";
  }

  std::vector<std::string> args = {"new-session", "-d",
                                   "-s",          "t",
                                   "-x",          std::to_string(options_.cols),
                                   "-y",          std::to_string(options_.rows),
                                   "-c",          options_.dir.string()};
  if (!haveLang) {
    args.insert(args.end(), {"-e", "LANG=C.UTF-8", "-e", "LC_ALL="});
  }
  if (!havePrinter) {
    args.insert(args.end(), {"-e", "TAVO3_PRINTER=" + (options_.dir / "printer.out").string()});
  }
  for (const auto& [k, v] : options_.env) {
    if (k == "TERM") continue;
    args.insert(args.end(), {"-e", k + "=" + v});
  }
  // A shell waits for the program and writes its exit status to a file:
  // tmux's own record of a dead pane's status is not reliable. The paths are
  // arguments, not part of the shell text.
  stderr_ = fs::temp_directory_path() / (socket_ + ".stderr");
  status_ = fs::temp_directory_path() / (socket_ + ".status");
  // tmux gives a new pane the PATH of its client whatever -e says, so a
  // PATH asked for is set by the shell; it comes as an argument too.
  std::string pathValue;
  bool havePath = false;
  for (const auto& [k, v] : options_.env) {
    if (k == "PATH") {
      havePath = true;
      pathValue = v;
    }
  }
  // The shell stays until the program has ended, also when the terminal is
  // closed: a closed terminal sends the shell SIGHUP, which it passes on to
  // the program, as a login shell does. Were the shell to die first, its end
  // would send the program's process group SIGHUP and SIGCONT while the
  // program may already be ending, and a SIGCONT then cancels the stop the
  // leak checker of a sanitized build waits for: the program hangs for ever.
  // The program runs as a background job so that the trap can run while the
  // shell waits; its input is the terminal again (SIGINT and SIGQUIT start
  // ignored there; the program sets its own handlers). A wait cut short by
  // the trap is repeated while the program is still there.
  std::string shell = unsetText;
  if (havePath) shell += "PATH=\"$3\"; export PATH; ";
  shell +=
      "trap 'kill -HUP $p 2>/dev/null' HUP; exec 3<&0; \"$0\" 2>\"$1\" <&3 3<&- & p=$!; "
      "exec 3<&-; wait $p; s=$?; "
      "while [ $s -gt 128 ] && kill -0 $p 2>/dev/null; do wait $p; s=$?; done; "
      "echo $s >\"$2\"";
  args.insert(args.end(),
              {"--", "/bin/sh", "-c", shell, options_.binary, stderr_.string(), status_.string()});
  if (havePath) args.push_back(pathValue);
  int status = 0;
  tmux(args, &status);
  if (status != 0) throw std::runtime_error("tmux new-session failed (is tmux installed?)");
  started_ = true;
  std::istringstream ids(
      tmux({"display-message", "-p", "-t", "t", "#{pid} #{pane_pid} #{pane_tty}"}));
  int pane = 0;
  ids >> serverPid_ >> pane >> tty_;
  // tmux starts the pane's shell in a session and process group of its own;
  // the program and what it starts in turn stay in it.
  if (pane > 0) paneGroup_ = getpgid(pane);
}

TmuxSession::~TmuxSession() {
  close();
  std::error_code ec;
  fs::remove(config_, ec);
  fs::remove(stderr_, ec);
  fs::remove(status_, ec);
}

void TmuxSession::close() {
  if (!started_) return;
  started_ = false;
  tmux({"kill-server"});  // fails when the test has closed the terminal itself
  if (serverPid_ > 0) {
    const auto deadline = Clock::now() + kGrace;
    while (waitpid(serverPid_, nullptr, WNOHANG) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(kPoll);
  }
  if (paneGroup_ <= 0 || groupEnds(paneGroup_, kGrace)) return;
  // A program that does not end when its terminal goes is a fault of the
  // program: the test fails, and nothing of it is left running.
  std::string who;
  for (const std::string& m : liveMembers(paneGroup_))
    who += "  " + m + "\n";
  ::kill(-paneGroup_, SIGKILL);
  const bool killed = groupEnds(paneGroup_, kGrace);
  ADD_FAILURE() << "the program outlived its terminal: "
                << std::chrono::duration_cast<std::chrono::seconds>(kGrace).count()
                << " s after the terminal was closed these processes of its pane still ran and "
                << (killed ? "were killed" : "could not be killed") << " (SIGKILL to group "
                << paneGroup_ << "):\n"
                << who << "stderr: " << stderrText();
}

std::string TmuxSession::stderrText() const {
  std::ifstream in(stderr_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TmuxSession::tmux(const std::vector<std::string>& args, int* status) const {
  std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", config_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, status);
}

void TmuxSession::sendKeys(std::initializer_list<std::string_view> names) {
  std::vector<std::string> args = {"send-keys", "-t", "t"};
  for (auto n : names)
    args.emplace_back(n);
  tmux(args);
}

void TmuxSession::sendText(std::string_view utf8) {
  tmux({"send-keys", "-t", "t", "-l", "--", std::string(utf8)});
}

std::vector<std::string> TmuxSession::capture() const {
  std::vector<std::string> lines = splitLines(tmux({"capture-pane", "-p", "-N", "-t", "t"}));
  lines.resize(static_cast<std::size_t>(options_.rows));
  for (auto& l : lines) {
    int n = charCount(l);
    if (n < options_.cols) l.append(static_cast<std::size_t>(options_.cols - n), ' ');
  }
  return lines;
}

std::string TmuxSession::row(int r) const {
  auto lines = capture();
  return r >= 0 && r < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(r)] : "";
}

std::string TmuxSession::textAt(int r, int c, int len) const {
  std::string line = row(r);
  std::size_t from = byteOffset(line, c);
  std::size_t to = byteOffset(line, c + len);
  return line.substr(from, to - from);
}

std::vector<std::string> TmuxSession::captureEscapes() const {
  auto lines = splitLines(tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"}));
  lines.resize(static_cast<std::size_t>(options_.rows));
  return lines;
}

std::vector<std::vector<CellStyle>> TmuxSession::captureStyles() const {
  std::vector<std::vector<CellStyle>> grid(
      static_cast<std::size_t>(options_.rows),
      std::vector<CellStyle>(static_cast<std::size_t>(options_.cols)));
  // tmux writes only the changes, and they carry over from one line to the next.
  CellStyle st;
  auto lines = captureEscapes();
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const std::string& l = lines[r];
    int col = 0;
    for (std::size_t i = 0; i < l.size();) {
      unsigned char b = static_cast<unsigned char>(l[i]);
      if (b == 0x1B && i + 1 < l.size() && l[i + 1] == '[') {
        std::size_t j = i + 2;
        std::vector<int> params;
        int cur = -1;
        while (j < l.size() && (std::isdigit(static_cast<unsigned char>(l[j])) || l[j] == ';')) {
          if (l[j] == ';') {
            params.push_back(cur < 0 ? 0 : cur);
            cur = -1;
          } else {
            cur = (cur < 0 ? 0 : cur * 10) + (l[j] - '0');
          }
          ++j;
        }
        if (cur >= 0) params.push_back(cur);
        if (j < l.size() && l[j] == 'm') applySgr(params, st);
        i = j + 1;
        continue;
      }
      if (b == 0x1B) {  // another escape (a character set switch): skip it
        i += 2;
        continue;
      }
      if (!isContinuation(b)) {
        if (col < options_.cols) grid[r][static_cast<std::size_t>(col)] = st;
        ++col;
      }
      ++i;
    }
    // Trailing blanks keep the style in force at the line's end.
    for (; col < options_.cols; ++col)
      grid[r][static_cast<std::size_t>(col)] = st;
  }
  return grid;
}

CellStyle TmuxSession::cellStyle(int r, int c) const {
  auto grid = captureStyles();
  return grid.at(static_cast<std::size_t>(r)).at(static_cast<std::size_t>(c));
}

bool TmuxSession::waitFor(std::string_view utf8, std::optional<int> row, std::optional<int> col,
                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto lines = capture();
    for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
      if (row && *row != r) continue;
      const std::string& l = lines[static_cast<std::size_t>(r)];
      if (col) {
        std::size_t from = byteOffset(l, *col);
        if (l.compare(from, utf8.size(), utf8) == 0) return true;
      } else if (l.find(utf8) != std::string::npos) {
        return true;
      }
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

bool TmuxSession::programInKeyWait() const {
  const int pid = programPid();
  if (pid <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;  // "running"
  std::string fds, count, timeout;
  in >> fds >> count >> timeout;
  bool waiting = false;
#ifdef SYS_poll
  if (number == SYS_poll) waiting = std::strtol(timeout.c_str(), nullptr, 16) != kEscapeDelayMs;
#endif
  if (number == SYS_ppoll || number == SYS_pselect6) waiting = true;
#ifdef SYS_select
  if (number == SYS_select) waiting = true;
#endif
  if (!waiting) return false;
  // Every key sent has been read.
  int fd = ::open(tty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  int queued = -1;
  const bool asked = ::ioctl(fd, TIOCINQ, &queued) == 0;
  ::close(fd);
  return asked && queued == 0;
}

bool TmuxSession::waitForKeyWait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<std::string> last;
  bool haveLast = false;
  for (;;) {
    if (!running()) return false;
    bool settled = false;
    if (programInKeyWait()) {
      auto now = captureEscapes();
      if (programInKeyWait()) {
        settled = haveLast && now == last;
        last = std::move(now);
        haveLast = true;
      } else {
        haveLast = false;
      }
    } else {
      haveLast = false;
    }
    if (settled) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

bool TmuxSession::waitForStable(std::chrono::milliseconds quiet,
                                std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto last = captureEscapes();
  auto since = Clock::now();
  for (;;) {
    std::this_thread::sleep_for(kPoll);
    auto now = captureEscapes();
    if (now != last) {
      last = std::move(now);
      since = Clock::now();
    } else if (Clock::now() - since >= quiet) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
  }
}

std::optional<int> TmuxSession::exitStatus() const {
  std::ifstream in(status_);
  int status = -1;
  if (in >> status) return status;
  return std::nullopt;
}

std::optional<int> TmuxSession::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto st = exitStatus()) return st;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPoll);
  }
}

bool TmuxSession::running() const {
  return !exitStatus().has_value();
}

void TmuxSession::resize(int cols, int rows) {
  options_.cols = cols;
  options_.rows = rows;
  tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

int TmuxSession::programPid() const {
  // The pane runs a shell that waits for the program: its child.
  std::string pane = tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"});
  int shell = std::atoi(pane.c_str());
  if (shell <= 0) return 0;
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
  int child = 0;
  return children >> child && child > 0 ? child : 0;
}

void TmuxSession::signal(int sig) {
  if (int child = programPid()) ::kill(child, sig);
}

std::string TmuxSession::dump() const {
  std::string out;
  for (const auto& l : capture())
    out += l + "\n";
  return out;
}

}  // namespace tavo3::test
