// The printer provisions on Linux. TAVO3_PRINTER picks one:
//  - unset, "lp" or "lp:QUEUE": one job per report for the print spooler,
//    handed to the lp command (started directly, never through a shell);
//  - a character device (/dev/usb/lp0, /dev/lp0): raw bytes, one write(2)
//    per byte, status from the printer driver;
//  - any other path: raw bytes appended to that file.
// None of them talks to the user: failures are answers to the engine.
#include "engine/devices/printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/values/cp437.h"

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
    if (dir.empty()) dir = ".";
    if (isExecutableFile(dir + "/" + command)) return true;
    start = end + 1;
  }
  return false;
}

// Runs `argv` with `input` on its standard input and its output discarded.
// true when it ran and exited with status 0.
bool runWithInput(const std::vector<std::string>& argv, std::string_view input) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;

  // A spooler that exits early must not kill us with SIGPIPE: block it while
  // we write, and take a pending one away before unblocking.
  sigset_t pipeOnly, saved;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &saved);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &saved);
  posix_spawnattr_setsigdefault(&attr, &pipeOnly);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);

  bool ok = rc == 0;
  bool brokenPipe = false;
  if (ok) {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        brokenPipe = n < 0 && errno == EPIPE;
        ok = false;
        break;
      }
    }
  }
  ::close(fds[1]);
  if (rc == 0) {
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    ok = ok && waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (brokenPipe) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return ok;
}

// One job per report: the bytes are gathered until the last page is out.
class SpoolerPrinter : public PrinterPort {
 public:
  SpoolerPrinter(std::string queue, std::string command)
      : queue_(std::move(queue)), command_(std::move(command)) {}

  std::uint8_t status() override {
    return commandAvailable(command_) ? kPrinterReady : kPrinterUnreachable;
  }
  bool write(std::uint8_t byte) override {
    job_.push_back(static_cast<char>(byte));
    return true;
  }
  bool endOfReport() override {
    if (job_.empty()) return true;
    std::vector<std::string> argv{command_};
    if (!queue_.empty()) {
      argv.push_back("-d");
      argv.push_back(queue_);
    }
    if (!runWithInput(argv, spoolerText(job_))) return false;
    job_.clear();
    return true;
  }
  void dropReport() override { job_.clear(); }

 private:
  std::string queue_;
  std::string command_;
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

// A file that reports are appended to. Bytes are gathered up to a block
// before a write(2); a block that cannot be written stays pending, and the
// byte offered at that moment is refused, so a retry carries on exactly at
// the first byte that did not reach the file.
class FilePrinter : public PrinterPort {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override {
    flush();
    if (fd_ >= 0) ::close(fd_);
  }
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;

  std::uint8_t status() override { return kPrinterReady; }
  bool write(std::uint8_t byte) override {
    if (pending_.size() >= kBlock && !flush()) return false;
    pending_.push_back(static_cast<char>(byte));
    return true;
  }
  bool endOfReport() override { return flush(); }
  void dropReport() override { pending_.clear(); }

 private:
  static constexpr std::size_t kBlock = 4096;

  bool flush() {
    if (pending_.empty()) return true;
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < pending_.size()) {
      ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        pending_.erase(0, done);
        return false;
      }
    }
    pending_.clear();
    return true;
  }

  std::string path_;
  int fd_ = -1;
  std::string pending_;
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
    t[0x00] = "";
    t[0x0A] = "\n";
    t[0x0C] = "\f";
    t[0x0D] = "\r";
    return t;
  }();
  std::string out;
  out.reserve(stream.size() + stream.size() / 8);
  for (unsigned char b : stream)
    out += utf8[b];
  return out;
}

std::unique_ptr<PrinterPort> makeSpoolerPrinter(std::string queue, std::string command) {
  return std::make_unique<SpoolerPrinter>(std::move(queue), std::move(command));
}

std::unique_ptr<PrinterPort> makeDevicePrinter(std::string path) {
  return std::make_unique<DevicePrinter>(std::move(path));
}

std::unique_ptr<PrinterPort> makeFilePrinter(std::string path) {
  return std::make_unique<FilePrinter>(std::move(path));
}

std::unique_ptr<PrinterPort> makePrinterPort(const char* setting) {
  std::string s = setting ? setting : "";
  if (s.empty() || s == "lp") return makeSpoolerPrinter("");
  if (s.rfind("lp:", 0) == 0) return makeSpoolerPrinter(s.substr(3));
  struct stat sb;
  if (::stat(s.c_str(), &sb) == 0 && S_ISCHR(sb.st_mode)) return makeDevicePrinter(s);
  return makeFilePrinter(s);
}

}  // namespace tavo3
