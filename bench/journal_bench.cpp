// The change journal at 1,000,000 bookings with a journal of 1,000,000
// entries: the real program's start-up in a fresh process on a terminal
// (with the intact journal, and the program of before the journal on the
// same files), the first start that takes existing books over, one appended
// entry with its sync, tavo3-pruefen over journal and table (wall clock and
// peak memory), and the journal's bytes per entry.
//
// The table is the generator's; its journal is written by the program's own
// first start (one takeover entry per booking) and kept in
// journal-data-1000000 beside the bench binary's folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "books/booking_table.h"
#include "child_runs.h"
#include "gen/generator.h"
#include "gen/headless.h"
#include "journal/journal.h"
#include "storage/table.h"

namespace tavo3::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBookings = 1'000'000;

fs::path journalRoot() {
  return benchDataRoot();
}

// The program of before the journal, for the comparison of start-ups:
// TAVO3_BENCH_BASELINE, else build/baseline/tavo3 beside the bench build.
fs::path baselineBinary() {
  if (const char* env = std::getenv("TAVO3_BENCH_BASELINE")) return env;
  return journalRoot().parent_path() / "baseline" / "tavo3";
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// ---------------------------------------------------------------------------
// The program on a pseudo-terminal of 80 x 25, as a user starts it.

class TerminalRun {
 public:
  TerminalRun(const fs::path& binary, const fs::path& dir) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("benchmark: forkpty failed");
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::setenv("TERM", "xterm", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads the screen output until `text` appears after what was seen before.
  void waitFor(const std::string& text, int seconds = 60) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const std::size_t at = out_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return;
      }
      if (!readSome(until)) throw std::runtime_error("benchmark: no \"" + text + "\" on screen");
    }
  }
  void send(const std::string& keys) {
    if (::write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("benchmark: cannot type");
  }
  // Reads until the program has gone; its exit status.
  int finish() {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (readSome(until)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool readSome(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[8192];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO: the program closed its terminal
    out_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string out_;
  std::size_t seen_ = 0;
};

// Starts the program in `dir`, passes the splash with a key and answers the
// milliseconds from the start to the main menu on screen; then ENDE.
double startUpToMainMenu(const fs::path& binary, const fs::path& dir) {
  const auto t0 = Clock::now();
  TerminalRun run(binary, dir);
  run.waitFor("VERSION");
  run.send(" ");
  run.waitFor("ENDE");
  const double ms = msSince(t0);
  // The bar stands on the first of the five prompts; ENDE is the last.
  run.send("\x1bOB\x1bOB\x1bOB\x1bOB");
  run.send("\r");
  if (run.finish() != 0) throw std::runtime_error("benchmark: the program did not end with 0");
  return ms;
}

// ---------------------------------------------------------------------------
// The data

void copyFiles(const fs::path& from, const fs::path& to, std::initializer_list<const char*> names) {
  fs::create_directories(to);
  for (const char* name : names)
    fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
}

std::uint64_t lineCount(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buf(1 << 20);
  std::uint64_t n = 0;
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      n += buf[static_cast<std::size_t>(i)] == '\n';
    if (!in) break;
  }
  return n;
}

// Table, index and DAT.MEM from the generator and the journal from the
// program's first start, which takes the bookings over; then ENDE.
const fs::path& journalData() {
  static const fs::path dir = [] {
    const fs::path d = journalRoot() / ("journal-data-" + std::to_string(kBookings));
    if (!fs::exists(d / "EAPROT.LOG")) {
      const fs::path tmp = d.string() + ".tmp";
      fs::remove_all(tmp);
      std::fprintf(stderr, "generating %u bookings and their journal in %s ...\n", kBookings,
                   d.c_str());
      gen::generate(tmp.string(), kBookings, *Date::fromYmd(2025, 12, 31));
      startUpToMainMenu(TAVO3_BINARY, tmp);
      if (lineCount(tmp / "EAPROT.LOG") < kBookings)
        throw std::runtime_error("benchmark: the first start took fewer bookings over");
      fs::remove_all(d);
      fs::rename(tmp, d);
    }
    return d;
  }();
  return dir;
}

// ---------------------------------------------------------------------------
// Start-up

// With the journal found intact (the last run ended): the end entry's count
// and digest are compared with the table. Each run appends its start and end
// entries, a few hundred bytes; anything more means the start did not take
// the cheap way.
//
// Beside each such start, the same files are started by the program of
// before the journal (which does not read EAPROT.LOG): today's start-up
// without a journal. The two alternate, so a change in the machine's load
// falls on both; `ratio` is the median of the pairs' ratios.
void BM_JournalStartUp(benchmark::State& state) {
  const fs::path& data = journalData();
  const fs::path baseline = baselineBinary();
  const bool paired = fs::exists(baseline);
  std::vector<double> with, without, ratios;
  for (auto _ : state) {
    const auto before = fs::file_size(data / "EAPROT.LOG");
    const bool baselineFirst = with.size() % 2 == 1;
    double plain = 0;
    if (paired && baselineFirst) plain = startUpToMainMenu(baseline, data);
    const double ms = startUpToMainMenu(TAVO3_BINARY, data);
    if (paired && !baselineFirst) plain = startUpToMainMenu(baseline, data);
    state.SetIterationTime(ms / 1e3);
    with.push_back(ms);
    if (paired) {
      without.push_back(plain);
      ratios.push_back(ms / plain);
    }
    if (fs::file_size(data / "EAPROT.LOG") - before > 2000)
      state.SkipWithError("the start explained something: the journal grew by more than 2 entries");
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  state.counters["with_ms"] = median(with);
  if (paired) {
    state.counters["without_ms"] = median(without);
    state.counters["ratio"] = median(ratios);
  } else {
    state.SetLabel("no program of before the journal at " + baseline.string() +
                   " (docs/performance.md)");
  }
}
BENCHMARK(BM_JournalStartUp)
    ->Arg(kBookings)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(1);

// The first start on books without a journal: one takeover entry per
// booking, written and synced before the main menu.
void BM_JournalFirstStart(benchmark::State& state) {
  const fs::path& data = journalData();
  const fs::path work = journalRoot() / ("work-takeover-" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    copyFiles(data, work, {"EA.DBF", "EADAT.NTX", "DAT.MEM"});
    state.ResumeTiming();
    state.SetIterationTime(startUpToMainMenu(TAVO3_BINARY, work) / 1e3);
  }
  state.counters["journal_MB"] = static_cast<double>(fs::file_size(work / "EAPROT.LOG")) / 1e6;
  fs::remove_all(work);
}
BENCHMARK(BM_JournalFirstStart)
    ->Arg(kBookings)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// ---------------------------------------------------------------------------
// One entry appended

// A new booking on the open table (appended and synced as at the key wait,
// untimed), then what the journal adds at that key wait: the entry made
// (line, SHA-256) and written with its fdatasync. The journal is a copy of
// the million-entry one.
void BM_JournalAppend(benchmark::State& state) {
  const fs::path& data = journalData();
  const fs::path work = journalRoot() / ("work-append-" + std::to_string(::getpid()));
  fs::remove_all(work);
  copyFiles(data, work, {"EA.DBF", "EADAT.NTX", "EAPROT.LOG"});
  {
    gen::InDirectory here(work);
    gen::ThrowingHandlers handlers("benchmark: ");
    const Where where{};
    BookingTable table(Environment{[&]() -> ErrorHandlers& { return handlers; },
                                   [&]() -> const Where& { return where; },
                                   [] { return *Date::fromYmd(2026, 1, 15); }});
    if (!table.open("EA.DBF")) throw std::runtime_error("benchmark: cannot open EA.DBF");
    journal::Journal j("EAPROT.LOG", "bench");
    const journal::StartReport report = j.start(table);
    if (report.interrupted || report.outsideChanges || report.cut || report.damagedFile)
      state.SkipWithError("the journal did not fit the table");
    const auto sizeBefore = fs::file_size("EAPROT.LOG");
    double entryMs = 0, syncMs = 0;
    for (auto _ : state) {
      table.appendBlank();
      table.store("DATUM", *Date::fromYmd(2025, 12, 31));
      table.store("TEXT", std::string_view("BARVERKAUF          "));
      table.store("BRUTTO", 119.0);
      table.store("NETTO", 100.0);
      table.store("BMWST", 19.0);
      table.store("MWST", 3.0);
      table.store("QUELLE", 1.0);
      table.sync();
      const auto t0 = Clock::now();
      j.newBooking(table);
      const auto t1 = Clock::now();
      j.sync();
      const auto t2 = Clock::now();
      const double entry = std::chrono::duration<double, std::milli>(t1 - t0).count();
      const double sync = std::chrono::duration<double, std::milli>(t2 - t1).count();
      entryMs += entry;
      syncMs += sync;
      state.SetIterationTime((entry + sync) / 1e3);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["entry_us"] = entryMs * 1e3 / n;
    state.counters["write_sync_us"] = syncMs * 1e3 / n;
    state.counters["bytes_per_entry"] =
        static_cast<double>(fs::file_size("EAPROT.LOG") - sizeBefore) / n;
    j.end(table);
    table.close();
  }
  fs::remove_all(work);
}
BENCHMARK(BM_JournalAppend)
    ->Arg(kBookings)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(300)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// ---------------------------------------------------------------------------
// tavo3-pruefen

// Runs the checker on `dir` in a fresh process; answers its peak resident
// size in bytes. The report goes to /dev/null.
long runChecker(const fs::path& dir, int& status) {
  const MeasuredRun run =
      runMeasured({TAVO3_PRUEFEN_BINARY, dir.string()}, journalRoot() / "journal-peak.txt");
  status = run.status;
  return run.peakBytes;
}

// The whole journal's chain checked, replayed and compared with the table
// field by field, and the cash-book and plausibility checks.
void BM_Pruefen(benchmark::State& state) {
  const fs::path& data = journalData();
  long peak = 0;
  int status = 0;
  for (auto _ : state) {
    peak = std::max(peak, runChecker(data, status));
    // 1: it found something in the generated books (a cash register below
    // zero), which is a finished check; 2 would be a check not made.
    if (status != 0 && status != 1) state.SkipWithError("tavo3-pruefen could not check");
  }
  const auto bytes = fs::file_size(data / "EAPROT.LOG");
  const auto lines = lineCount(data / "EAPROT.LOG");
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["status"] = status;
  state.counters["journal_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["entries"] = static_cast<double>(lines);
  state.counters["bytes_per_entry"] = static_cast<double>(bytes) / static_cast<double>(lines);
}
BENCHMARK(BM_Pruefen)
    ->Arg(kBookings)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tavo3::bench
