// Printers that never answer: a FIFO nobody reads from, a spooler that does
// not read its job or never exits. Each gives up after the wait limit, or at
// once when a stop is requested, and never holds the program. A build that
// blocks instead is unblocked by a rescue thread after some seconds, so it
// fails the checks rather than hanging the test run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"
#include "ui/devices/printer_port.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using test::processGone;

// Runs `action` on a thread of its own after `delay`, unless the rescue is
// destroyed first.
class Rescue {
 public:
  Rescue(std::chrono::milliseconds delay, std::function<void()> action)
      : thread_([this, delay, action = std::move(action)] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, delay, [this] { return cancelled_; })) {
            lock.unlock();
            action();
          }
        }) {}
  ~Rescue() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Rescue(const Rescue&) = delete;
  Rescue& operator=(const Rescue&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  std::thread thread_;  // last: starts when the rest is ready
};

std::atomic<bool> gStop{false};
bool stopRequested() {
  return gStop.load();
}

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Offers every byte; false at the first one refused.
bool writeAll(PrinterPort& port, std::string_view bytes) {
  for (unsigned char b : bytes) {
    if (!port.write(b)) return false;
  }
  return true;
}

// Reads what the FIFO holds without waiting.
std::string drain(int fd) {
  std::string got;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0)
    got.append(buf, static_cast<std::size_t>(n));
  return got;
}

pid_t pidFrom(const fs::path& file) {
  // The script writes it before anything else; wait for it briefly.
  for (int i = 0; i < 200 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(10ms);
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(PrinterWaits, LimitFromItsSetting) {
  struct Case {
    const char* setting;
    long long ms;
  };
  const Case cases[] = {{nullptr, 60000}, {"", 60000},    {"2", 2000},      {"0.25", 250},
                        {"0", 60000},     {"-1", 60000},  {"abc", 60000},   {"5s", 60000},
                        {"nan", 60000},   {"inf", 60000}, {"1e9", 86400000}};
  for (const auto& c : cases)
    EXPECT_EQ(printerWaitLimit(c.setting).count(), c.ms) << (c.setting ? c.setting : "(unset)");
}

TEST(PrinterWaits, FifoWithoutReaderFailsAtOnceAndTakesTheJobOnceOneReads) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "drucker.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Rescue for a blocking open: a reader for half a second.
  Rescue rescue(5s, [&] {
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::this_thread::sleep_for(500ms);
    ::close(fd);
  });
  {
    auto port = makePrinterPort(fifo.c_str(), PrinterWaits{60s, nullptr});
    ASSERT_TRUE(writeAll(*port, "ABC\f\r"));
    auto start = SteadyClock::now();
    EXPECT_FALSE(port->endOfReport()) << "no reader: a printer error";
    EXPECT_LT(secondsSince(start), 2.0);

    // A reader appears: the kept job goes out on the next try.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(port->endOfReport());
    EXPECT_EQ(drain(reader), "ABC\f\r");
    ::close(reader);

    // Pending bytes and no reader again: going away does not wait.
    ASSERT_TRUE(writeAll(*port, "REST"));
    start = SteadyClock::now();
    port.reset();
    EXPECT_LT(secondsSince(start), 2.0);
  }
}

TEST(PrinterWaits, FifoWhoseReaderNeverReadsIsGivenUp) {
  struct Case {
    const char* name;
    std::chrono::milliseconds limit;
    std::chrono::milliseconds stopAfter;  // 0: no stop request
    double atLeast, below;                // seconds until the write fails
  };
  const Case cases[] = {
      {"after the wait limit", 400ms, 0ms, 0.35, 3.0},
      {"at once on a stop request", 60s, 200ms, 0.15, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path fifo = dir.path() / "drucker.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    gStop = false;
    std::atomic<bool> writerDone{false};
    {
      // Rescue for a blocking write: the reader starts reading.
      Rescue rescue(8s, [&] {
        while (!writerDone) {
          drain(reader);
          std::this_thread::sleep_for(5ms);
        }
      });
      std::unique_ptr<Rescue> stop;
      if (c.stopAfter > 0ms) stop = std::make_unique<Rescue>(c.stopAfter, [] { gStop = true; });
      auto port = makePrinterPort(fifo.c_str(), PrinterWaits{c.limit, stopRequested});
      auto start = SteadyClock::now();
      // Far more than the FIFO holds.
      EXPECT_FALSE(writeAll(*port, std::string(4 << 20, 'x')));
      const double took = secondsSince(start);
      EXPECT_GE(took, c.atLeast);
      EXPECT_LT(took, c.below);

      start = SteadyClock::now();
      port.reset();
      EXPECT_LT(secondsSince(start), 1.0) << "going away does not wait for the reader";
      writerDone = true;
    }
    ::close(reader);
    gStop = false;
  }
}

// Bytes a pipe holds before a writer has to wait (the spooler's job goes
// through one with the same default size).
std::size_t pipeCapacity() {
  int fds[2];
  if (::pipe(fds) != 0) return 1 << 20;
  const int size = ::fcntl(fds[1], F_GETPIPE_SZ);
  ::close(fds[0]);
  ::close(fds[1]);
  return size > 0 ? static_cast<std::size_t>(size) : 1 << 20;
}

TEST(PrinterWaits, SpoolerThatNeverFinishesIsEndedWithWhatItStarted) {
  constexpr const char* kChild = "sleep 1000 &\n";
  // Its own child keeps running on SIGTERM: only SIGKILL ends it.
  constexpr const char* kStubbornChild = "(trap '' TERM; exec sleep 1000) &\n";
  // Four times what the pipe holds: the job can never be written in full.
  const std::size_t unread = 4 * pipeCapacity();
  struct Case {
    const char* name;
    const char* body;   // after the script has written its pid
    const char* child;  // starts the child whose pid the script writes
    std::size_t jobSize;
    std::chrono::milliseconds limit;
    std::chrono::milliseconds stopAfter;  // 0: no stop request
  };
  const Case cases[] = {
      {"reads its job, never exits", "cat > /dev/null\n", kChild, 100, 400ms, 0ms},
      {"never reads its job", "", kChild, unread, 400ms, 0ms},
      {"a stop request while it runs", "cat > /dev/null\n", kChild, 100, 60s, 200ms},
      {"its child outlives SIGTERM", "cat > /dev/null\n", kStubbornChild, 100, 400ms, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path lp = dir.path() / "lp";
    const fs::path shellPid = dir.path() / "pid", sleepPid = dir.path() / "sleeppid";
    test::writeFile(lp, "#!/bin/sh\necho $$ > '" + shellPid.string() + "'\n" + c.body + c.child +
                            "echo $! > '" + sleepPid.string() + "'\nwait\n");
    fs::permissions(lp, fs::perms::owner_all);
    gStop = false;
    auto port = makeSpoolerPrinter("", lp.string(), PrinterWaits{c.limit, stopRequested});
    ASSERT_TRUE(writeAll(*port, std::string(c.jobSize, 'x')));
    // Rescue for a wait without end: the spooler and its child are killed.
    // It starts with the wait, not before the job is gathered, so a slow
    // machine cannot make it end the spooler while it is still being started.
    Rescue rescue(8s, [&] {
      for (const auto& f : {sleepPid, shellPid})
        if (pid_t pid = pidFrom(f); pid > 0) ::kill(pid, SIGKILL);
    });
    std::unique_ptr<Rescue> stop;
    if (c.stopAfter > 0ms) stop = std::make_unique<Rescue>(c.stopAfter, [] { gStop = true; });
    auto start = SteadyClock::now();
    EXPECT_FALSE(port->endOfReport());
    // The wait limit and the grace time, with room for a busy machine.
    EXPECT_LT(secondsSince(start), 4.0);
    const pid_t shell = pidFrom(shellPid);
    ASSERT_GT(shell, 0);
    EXPECT_TRUE(processGone(shell)) << "the spooler is ended";
    if (pid_t sleeper = pidFrom(sleepPid); sleeper > 0) {
      EXPECT_TRUE(processGone(sleeper)) << "and what it started";
      if (!processGone(sleeper)) ::kill(sleeper, SIGKILL);  // no stray sleeper after a failure
    }
    gStop = false;
  }
}

}  // namespace
}  // namespace tavo3
