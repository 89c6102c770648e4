// The printer provisions on Linux. TAVO3_PRINTER picks one:
//  - unset, "lp" or "lp:QUEUE": one job per report for the print spooler,
//    handed to the lp command (started directly, never through a shell);
//  - a character device (/dev/usb/lp0, /dev/lp0): raw bytes, one write(2)
//    per byte, status from the printer driver;
//  - any other path: raw bytes appended to that file (or fed to a FIFO).
// None of them talks to the user: failures are answers to the engine. None
// of them waits without limit for a printer that does not answer.
#include "ui/devices/printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "ui/devices/process_group.h"

extern char** environ;

namespace tavo3 {

namespace {

// Major number of the USB printer class devices (/dev/usb/lpN).
constexpr unsigned kUsbPrinterMajor = 180;

bool isExecutableFile(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The lp command can be started: a path is taken as it stands, a bare name
// is looked up on PATH as the spawn will do.
bool commandAvailable(const std::string& command) {
  if (command.empty()) return false;
  if (command.find('/') != std::string::npos) return isExecutableFile(command);
  const char* pathEnv = std::getenv("PATH");
  std::string path = pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir.assign(1, '.');
    if (isExecutableFile(dir + "/" + command)) return true;
    start = end + 1;
  }
  return false;
}

using SteadyClock = std::chrono::steady_clock;

// One wait for a printer, from its start to the limit. Polls run in short
// slices, so a stop request (a signal) is seen soon whenever it came.
class Deadline {
 public:
  explicit Deadline(const PrinterWaits& waits)
      : stop_(waits.stopRequested), end_(SteadyClock::now() + waits.limit) {}

  // false when the wait is over: the time is up or the program is to end.
  bool goOn() const {
    if (stop_ != nullptr && stop_()) return false;
    return SteadyClock::now() < end_;
  }
  // Sleeps one slice, or less when the limit comes sooner.
  void pause() const { ::poll(nullptr, 0, slice()); }
  // Until `fd` takes bytes; false when the wait is over first.
  bool writable(int fd) const {
    while (goOn()) {
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, slice());
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
    return false;
  }

 private:
  int slice() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - SteadyClock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 1, 50));
  }

  bool (*stop_)();
  SteadyClock::time_point end_;
};

// A reader that has gone away must make a write fail with EPIPE, not kill
// the program: SIGPIPE is blocked while the guard lives, and one raised
// meanwhile is taken away before the old mask comes back.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &saved_);
  }
  ~SigpipeBlocked() {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeOnly_, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

  const sigset_t& pipeOnly() const { return pipeOnly_; }
  const sigset_t& saved() const { return saved_; }

 private:
  sigset_t pipeOnly_, saved_;
};

// Writes `bytes` to a non-blocking descriptor. When it is full, waits for
// room while `deadline` allows; without a deadline it does not wait at all.
// Returns how many bytes were written.
std::size_t writeWaiting(int fd, std::string_view bytes, const Deadline* deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR && (deadline == nullptr || deadline->goOn())) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline != nullptr &&
               deadline->writable(fd)) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

// How long a spooler that is given up on, and what it started, may take to
// go after SIGTERM before it is killed.
constexpr std::chrono::seconds kSpoolerGrace{2};

// Waits for the spooler's exit while the deadline allows; false when it was
// given up on (it has then been ended).
bool waitChild(pid_t pid, const Deadline& deadline, int& status) {
  for (;;) {
    pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) return true;
    if (waited < 0 && errno != EINTR) return false;
    if (!deadline.goOn()) {
      endProcessGroup(pid, kSpoolerGrace);
      return false;
    }
    deadline.pause();
  }
}

// Runs `argv` with `input` on its standard input and its output discarded.
// true when it ran and exited with status 0 within the wait limit.
bool runWithInput(const std::vector<std::string>& argv, std::string_view input,
                  const PrinterWaits& waits) {
  SigpipeBlocked noSigpipe;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // Our end never blocks: a spooler that does not read cannot hold us.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &noSigpipe.saved());
  posix_spawnattr_setsigdefault(&attr, &noSigpipe.pipeOnly());
  // A group of its own, so that ending it ends whatever it started.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return false;
  }

  const Deadline deadline(waits);
  const bool allWritten = writeWaiting(fds[1], input, &deadline) == input.size();
  ::close(fds[1]);
  int status = 0;
  if (!waitChild(pid, deadline, status)) return false;
  return allWritten && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One job per report: the bytes are gathered until the last page is out.
class SpoolerPrinter : public PrinterPort {
 public:
  SpoolerPrinter(std::string queue, std::string command, PrinterWaits waits)
      : queue_(std::move(queue)), command_(std::move(command)), waits_(waits) {}

  std::uint8_t status() override {
    return commandAvailable(command_) ? kPrinterReady : kPrinterUnreachable;
  }
  bool write(std::uint8_t byte) override {
    job_.push_back(static_cast<char>(byte));
    return true;
  }
  std::size_t writeBlock(const std::uint8_t* bytes, std::size_t n) override {
    job_.append(reinterpret_cast<const char*>(bytes), n);
    return n;
  }
  bool endOfReport() override {
    if (job_.empty()) return true;
    std::vector<std::string> argv{command_};
    if (!queue_.empty()) {
      argv.push_back("-d");
      argv.push_back(queue_);
    }
    if (!runWithInput(argv, spoolerText(job_), waits_)) return false;
    job_.clear();
    return true;
  }
  void dropReport() override { job_.clear(); }
  std::string missingProgram() override {
    return commandAvailable(command_) ? std::string() : command_;
  }

 private:
  std::string queue_;
  std::string command_;
  PrinterWaits waits_;
  std::string job_;
};

// A printer device: every byte is its own write(2), so a failure is known at
// the byte it happened to.
class DevicePrinter : public PrinterPort {
 public:
  explicit DevicePrinter(std::string path) : path_(std::move(path)) {}
  ~DevicePrinter() override { closeDevice(); }
  DevicePrinter(const DevicePrinter&) = delete;
  DevicePrinter& operator=(const DevicePrinter&) = delete;

  std::uint8_t status() override {
    if (!ensureOpen()) return kPrinterUnreachable;
    int raw = 0;
    // A device without a printer status (no lp driver behind it) is ready.
    if (::ioctl(fd_, LPGETSTATUS, &raw) != 0) return kPrinterReady;
    struct stat sb;
    bool usb = ::fstat(fd_, &sb) == 0 && major(sb.st_rdev) == kUsbPrinterMajor;
    return biosStatusFromLinux(raw, usb);
  }
  bool write(std::uint8_t byte) override {
    if (!ensureOpen()) return false;
    for (;;) {
      ssize_t n = ::write(fd_, &byte, 1);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      // Opened afresh on the next try: a USB printer that was switched off
      // and on again is a new device.
      closeDevice();
      return false;
    }
  }

 private:
  bool ensureOpen() {
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd_ >= 0;
  }
  void closeDevice() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::string path_;
  int fd_ = -1;
};

// A file that reports are appended to, or a FIFO read by another program.
// Bytes are gathered up to a block before a write(2); a block that cannot be
// written stays pending, and the byte offered at that moment is refused, so
// a retry carries on exactly at the first byte that did not reach the file.
// Nothing here blocks: a FIFO without a reader fails at the open, one whose
// reader does not read fails after the wait limit, and the last flush at the
// end of the program writes only what is taken at once.
class FilePrinter : public PrinterPort {
 public:
  FilePrinter(std::string path, PrinterWaits waits) : path_(std::move(path)), waits_(waits) {}
  ~FilePrinter() override {
    flush(/*mayWait=*/false);
    if (fd_ >= 0) ::close(fd_);
  }
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;

  std::uint8_t status() override { return kPrinterReady; }
  bool write(std::uint8_t byte) override {
    if (used_ >= kBlock && !flush(/*mayWait=*/true)) return false;
    pending_[used_++] = static_cast<char>(byte);
    return true;
  }
  // The same as byte by byte: a full block is written out before more is
  // taken, and a failed write takes nothing more.
  std::size_t writeBlock(const std::uint8_t* bytes, std::size_t n) override {
    std::size_t taken = 0;
    while (taken < n) {
      if (used_ >= kBlock && !flush(/*mayWait=*/true)) break;
      const std::size_t room = std::min(n - taken, kBlock - used_);
      std::memcpy(pending_ + used_, bytes + taken, room);
      used_ += room;
      taken += room;
    }
    return taken;
  }
  bool endOfReport() override { return flush(/*mayWait=*/true); }
  void dropReport() override { used_ = 0; }

 private:
  static constexpr std::size_t kBlock = kFilePrinterBlock;

  bool flush(bool mayWait) {
    if (used_ == 0) return true;
    if (fd_ < 0) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                   0644);
      struct stat sb;
      regular_ = fd_ >= 0 && ::fstat(fd_, &sb) == 0 && S_ISREG(sb.st_mode);
    }
    if (fd_ < 0) return false;
    const Deadline deadline(waits_);
    const std::string_view bytes(pending_, used_);
    std::size_t written;
    if (regular_) {
      // A plain file has no reader that could go away: no SIGPIPE to keep off.
      written = writeWaiting(fd_, bytes, mayWait ? &deadline : nullptr);
    } else {
      SigpipeBlocked noSigpipe;
      written = writeWaiting(fd_, bytes, mayWait ? &deadline : nullptr);
    }
    std::memmove(pending_, pending_ + written, used_ - written);
    used_ -= written;
    return used_ == 0;
  }

  std::string path_;
  PrinterWaits waits_;
  int fd_ = -1;
  bool regular_ = false;  // fd_ is a plain file
  char pending_[kBlock];
  std::size_t used_ = 0;
};

}  // namespace

std::uint8_t biosStatusFromLinux(int lpStatus, bool usb) {
  const bool paperOut = lpStatus & LP_POUTPA;
  const bool selected = lpStatus & LP_PSELECD;
  // LP_PERRORP is the printer's nERROR line: set means no error.
  const bool error = !(lpStatus & LP_PERRORP);
  // LP_PBUSY is inverted by the port: set means not busy, as BIOS bit 7.
  // LP_PACK is nACK, active low: clear means acknowledging. A USB printer
  // reports neither line; it counts as not busy and not acknowledging.
  const bool notBusy = usb || (lpStatus & LP_PBUSY);
  const bool ack = !usb && !(lpStatus & LP_PACK);
  // Linux reports no time-out, so bit 0 stays clear.
  return static_cast<std::uint8_t>((notBusy ? 0x80 : 0) | (ack ? 0x40 : 0) | (paperOut ? 0x20 : 0) |
                                   (selected ? 0x10 : 0) | (error ? 0x08 : 0));
}

std::string spoolerText(std::string_view stream) {
  static const std::array<std::string, 256> utf8 = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      char c = static_cast<char>(b);
      t[b] = cp437::toUtf8(std::string_view(&c, 1));
    }
    t[0x00].clear();
    t[0x0A] = std::string(1, '\n');
    t[0x0C] = std::string(1, '\f');
    t[0x0D] = std::string(1, '\r');
    return t;
  }();
  std::string out;
  out.reserve(stream.size() + stream.size() / 8);
  for (unsigned char b : stream)
    out += utf8[b];
  return out;
}

std::chrono::milliseconds printerWaitLimit(const char* setting) {
  const std::chrono::milliseconds fallback = PrinterWaits{}.limit;
  if (setting == nullptr || *setting == '\0') return fallback;
  char* end = nullptr;
  const double seconds = std::strtod(setting, &end);
  if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0) return fallback;
  // A day is more than generous; longer values are taken as a day.
  const double ms = std::min(seconds, 86400.0) * 1000.0;
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(ms)));
}

std::unique_ptr<PrinterPort> makeSpoolerPrinter(std::string queue, std::string command,
                                                PrinterWaits waits) {
  return std::make_unique<SpoolerPrinter>(std::move(queue), std::move(command), waits);
}

std::unique_ptr<PrinterPort> makeDevicePrinter(std::string path) {
  return std::make_unique<DevicePrinter>(std::move(path));
}

std::unique_ptr<PrinterPort> makeFilePrinter(std::string path, PrinterWaits waits) {
  return std::make_unique<FilePrinter>(std::move(path), waits);
}

std::unique_ptr<PrinterPort> makePrinterPort(const char* setting, PrinterWaits waits) {
  std::string s = setting ? setting : "";
  if (s.empty() || s == "lp") return makeSpoolerPrinter("", "lp", waits);
  if (s.rfind("lp:", 0) == 0) return makeSpoolerPrinter(s.substr(3), "lp", waits);
  struct stat sb;
  if (::stat(s.c_str(), &sb) == 0 && S_ISCHR(sb.st_mode)) return makeDevicePrinter(s);
  return makeFilePrinter(s, waits);
}

}  // namespace tavo3
