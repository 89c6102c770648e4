// The program's own work at 10,000, 100,000 and 1,000,000 bookings, each
// against the floor of reading EA.DBF once: the start-up up to the main menu,
// the index rebuild, a folder's opening and leafing in its sparsest source,
// the date search, a full and a one-month report to a file printer, and the
// reorganisation. The tables come from the generator and are kept in
// data-N beside the bench binary's folder, so later runs reuse them.
//
// Peak memory is measured in a fresh process per scenario and size (this
// binary started again with --tavo3-peak), because a process's peak never
// goes down and the sizes would mix. After the run a summary gives every
// median with its ratio to the floor, the peak and the targets.
//
// This file holds the suite's main(); the other bench files only register
// benchmarks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bookings/booking_entry.h"
#include "bookings/folder_state.h"
#include "context/app.h"
#include "context/table_setup.h"
#include "data/booking_table.h"
#include "data/system_data.h"
#include "engine/devices/printer_port.h"
#include "engine/storage/file_io.h"
#include "engine/storage/table.h"
#include "engine/terminal/console.h"
#include "gen/generator.h"
#include "gen/headless.h"
#include "reports/report_device.h"
#include "reports/report_writer.h"
#include "shell/tavo3.h"
#include "toolkit/colors.h"

namespace tavo3::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint32_t, 3> kSizes{10'000, 100'000, 1'000'000};
constexpr int kRepetitions = 5;
// The generated bookings span the ten years up to this day.
const Date kEnd = *Date::fromYmd(2025, 12, 31);
// One month in the middle of the range.
const Date kMonthFrom = *Date::fromYmd(2021, 6, 1), kMonthTo = *Date::fromYmd(2021, 6, 30);

// ---------------------------------------------------------------------------
// Where the data lives

fs::path exePath() {
  return fs::read_symlink("/proc/self/exe");
}

// build/bench/bench/tavo3_bench -> build/bench, unless TAVO3_BENCH_DATA says.
fs::path cacheRoot() {
  if (const char* env = std::getenv("TAVO3_BENCH_DATA")) return env;
  return exePath().parent_path().parent_path();
}
fs::path dataDir(std::uint32_t n) {
  return cacheRoot() / ("data-" + std::to_string(n));
}
// The same table with one booking in a hundred marked for deletion.
fs::path markedDir(std::uint32_t n) {
  return cacheRoot() / ("data-" + std::to_string(n) + "-marked");
}

// ---------------------------------------------------------------------------
// One run of the program without a user

// Thrown when the program first waits for a key at the main menu.
struct MainMenuReached {};

class BenchTerminal : public Terminal, public Clock {
 public:
  int keysLeft = 0;  // keys to give before the next wait means "main menu"
  void show(const Screen&) override {}
  std::optional<Key> readKey(int) override {
    if (keysLeft > 0) {
      --keysLeft;
      return Key::of(Key::kEnter);
    }
    throw MainMenuReached{};
  }
  void flushKeys() override {}
  bool isColor() const override { return true; }
  Date today() const override { return *Date::fromYmd(2026, 1, 15); }
  long hundredths() const override { return 0; }
};

using gen::InDirectory;

struct Program {
  BenchTerminal term;
  Console con{term, term};
  gen::ThrowingHandlers handlers{"benchmark: "};
  ColorRoles roles;
  SilentTone tone;
  SystemData sys;
  Table table{con.environment()};
  App app{con, table, sys, roles, tone};
  Program() { con.setHandlers(handlers); }

  // runProgram in the current directory up to its main menu: splash and its key,
  // DAT.MEM, table and index opened and checked, main frame and menu drawn.
  void startUp() {
    term.keysLeft = 1;
    try {
      runProgram(app);
    } catch (const MainMenuReached&) {
      return;
    }
    throw std::runtime_error("benchmark: TAVO3 returned before its main menu");
  }
};

// A folder's filter exactly as the folders set it, read by field number.
void setFolderFilter(Table& t, const int& mip, bool expense) {
  const int quelle = t.fieldIndex("QUELLE"), brutto = t.fieldIndex("BRUTTO");
  t.setFilter([&mip, expense, quelle, brutto](const Table& tb) {
    const double amount = tb.numberAt(brutto).value();
    return tb.numberAt(quelle).value() == mip && (expense ? amount < 0 : amount >= 0);
  });
}

// The sparsest folder: the expense folder of the source with the smallest
// share, which has the longest runs of bookings to pass over.
constexpr int kSparseSource = gen::sparsestSource();
constexpr bool kSparseExpense = true;

// ---------------------------------------------------------------------------
// Data preparation (once per size, kept between runs)

void copyTable(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const char* name : {"EA.DBF", "EADAT.NTX", "DAT.MEM"})
    fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
}

void ensureData(std::uint32_t n) {
  static std::map<std::uint32_t, bool> ready;
  if (ready[n]) return;
  const fs::path dir = dataDir(n);
  if (!fs::exists(dir / "EA.DBF")) {
    // Generated aside and renamed, so an interrupted run leaves no half table.
    const fs::path tmp = dir.string() + ".tmp";
    fs::remove_all(tmp);
    std::fprintf(stderr, "generating %u bookings in %s ...\n", n, dir.c_str());
    gen::generate(tmp.string(), n, kEnd);
    fs::remove_all(dir);
    fs::rename(tmp, dir);
  }
  const fs::path marked = markedDir(n);
  if (!fs::exists(marked / "EA.DBF")) {
    const fs::path tmp = marked.string() + ".tmp";
    fs::remove_all(tmp);
    copyTable(dir, tmp);
    {
      InDirectory here(tmp);
      Program p;
      p.startUp();
      std::uint32_t i = 0;
      for (p.table.goTop(); !p.table.eof(); p.table.skip())
        if (++i % 100 == 50) p.table.markDeleted();
      p.table.close();
      // The index still fits: marks do not change dates.
    }
    fs::remove_all(marked);
    fs::rename(tmp, marked);
  }
  ready[n] = true;
}

std::uint32_t sizeArg(const benchmark::State& state) {
  return static_cast<std::uint32_t>(state.range(0));
}

// ---------------------------------------------------------------------------
// The scenarios. Each is what one user action costs; the benchmarks time
// them, the peak children run them once.

void readFileOnce(const fs::path& path) {
  io::Status st;
  auto f = io::realFileSystem().open(path.string(), io::OpenMode::Read, st);
  std::vector<char> bytes;
  if (!f || !f->readAll(bytes).ok()) throw std::runtime_error("benchmark: cannot read EA.DBF");
  benchmark::DoNotOptimize(bytes.data());
}

// The overall statement of the whole range, or of one month, printed.
void printReport(Program& p, const fs::path& printerFile, Date from, Date to) {
  auto port = makeFilePrinter(printerFile.string());
  p.con.device().setPrinter(port.get());
  p.table.clearFilter();
  p.table.goTop();
  ReportSums st;
  writeReport(p.app, st, from, "GESAMTABRECHNUNG", Listing::AllMovements, ReportDevice::Printer, to,
              Totals::Shown);
  // What reportMenu does after a printed report.
  p.con.device().eject();
  endPrinterReport(p.con);
  p.con.device().toScreen();
  p.con.device().setPrinter(nullptr);
  benchmark::DoNotOptimize(st.grossSum.cents());
}

fs::path printerFile() {
  return fs::temp_directory_path() / ("tavo3-bench-" + std::to_string(::getpid()) + ".prn");
}

// One booking as the new entry stores it (a cash income on the last day of
// the range), brought to the disk as before the next key wait.
void bookOne(Program& p) {
  p.table.appendBlank();
  p.table.store("DATUM", kEnd);
  p.table.store("TEXT", std::string_view("BARVERKAUF          "));
  p.table.store("BRUTTO", 119.0);
  p.table.store("MWST", 3.0);
  p.table.store("QUELLE", 1.0);
  computeAmounts(p.table, p.sys);
  p.table.sync();
}

// ---------------------------------------------------------------------------
// Benchmarks

void BM_Floor_ReadEA(benchmark::State& state) {
  const std::uint32_t n = sizeArg(state);
  ensureData(n);
  const fs::path path = dataDir(n) / "EA.DBF";
  for (auto _ : state)
    readFileOnce(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(path)));
}

void BM_StartUp(benchmark::State& state) {
  const std::uint32_t n = sizeArg(state);
  ensureData(n);
  InDirectory here(dataDir(n));
  for (auto _ : state) {
    auto p = std::make_unique<Program>();
    p->startUp();
    if (!p->table.indexed()) state.SkipWithError("no index");
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
}

void BM_IndexRebuild(benchmark::State& state) {
  const std::uint32_t n = sizeArg(state);
  ensureData(n);
  InDirectory here(dataDir(n));
  Program p;
  p.startUp();
  // A copy, so the kept index stays as the generator wrote it.
  for (auto _ : state)
    p.table.buildIndex("REBUILD.NTX");
  p.table.close();
  fs::remove("REBUILD.NTX");
}

void BM_FolderOpen(benchmark::State& state) {
  const std::uint32_t n = sizeArg(state);
  ensureData(n);
  InDirectory here(dataDir(n));
  Program p;
  p.startUp();
  int mip = kSparseSource;
  for (auto _ : state) {
    setFolderFilter(p.table, mip, kSparseExpense);
    p.table.goBottom();
    benchmark::DoNotOptimize(p.table.recno());
  }
}

// Commands 3 and 4 of a folder: one booking on, from the last to the first
// and from the first to the last at the ends. The slowest single step is
// reported beside the mean.
void folderLeaf(benchmark::State& state, bool forward) {
  const std::uint32_t n = sizeArg(state);
  ensureData(n);
  InDirectory here(dataDir(n));
  Program p;
  p.startUp();
  int mip = kSparseSource;
  setFolderFilter(p.table, mip, kSparseExpense);
  p.table.goBottom();
  double slowest = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (forward) {
      p.table.skip(1);
      if (p.table.eof()) p.table.goTop();
    } else {
      p.table.skip(-1);
      if (p.table.bof()) p.table.goBottom();
    }
    slowest = std::max(
        slowest,
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(p.table.recno());
  }
  state.counters["slowest_us"] = slowest;
}
void BM_FolderLeafForward(benchmark::State& state) {
  folderLeaf(state, true);
}
void BM_FolderLeafBack(benchmark::State& state) {
  folderLeaf(state, false);
}

// Command 5 in the sparsest folder, for days spread over the whole range
// (most of them carry bookings of other folders only).
void BM_DateSearch(benchmark::State& state) {
  const std::uint32_t n = sizeArg(state);
  ensureData(n);
  InDirectory here(dataDir(n));
  Program p;
  p.startUp();
  int mip = kSparseSource;
  setFolderFilter(p.table, mip, kSparseExpense);
  p.table.goBottom();
  const Date first = *Date::fromYmd(2016, 1, 1);
  const long span = kEnd.julian() - first.julian() + 1;
  std::uint64_t x = 12345;
  long hits = 0;
  for (auto _ : state) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    p.table.locateDate(first.plusDays(static_cast<long>((x >> 33) % span)));
    hits += p.table.found();
  }
  state.counters["found"] =
      benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

void report(benchmark::State& state, Date from, Date to) {
  const std::uint32_t n = sizeArg(state);
  ensureData(n);
  InDirectory here(dataDir(n));
  Program p;
  p.startUp();
  const fs::path out = printerFile();
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    printReport(p, out, from, to);
    state.PauseTiming();
    bytes = fs::file_size(out);
    fs::remove(out);
    state.ResumeTiming();
  }
  state.counters["printed_MB"] = static_cast<double>(bytes) / 1e6;
}
void BM_ReportFull(benchmark::State& state) {
  report(state, *Date::fromYmd(2016, 1, 1), kEnd);
}
void BM_ReportMonth(benchmark::State& state) {
  report(state, kMonthFrom, kMonthTo);
}

// A new booking in the started program, on a copy of the table (which grows
// by one booking per iteration).
void BM_Booking(benchmark::State& state) {
  const std::uint32_t n = sizeArg(state);
  ensureData(n);
  const fs::path work = cacheRoot() / ("work-booking-" + std::to_string(::getpid()));
  copyTable(dataDir(n), work);
  {
    InDirectory here(work);
    Program p;
    p.startUp();
    for (auto _ : state)
      bookOne(p);
    p.table.close();
  }
  fs::remove_all(work);
}

// Folder step 5.4.3: the notice, marked records removed, index rebuilt; on a
// fresh copy of the marked table every time.
void BM_Reorganise(benchmark::State& state) {
  const std::uint32_t n = sizeArg(state);
  ensureData(n);
  const fs::path work = cacheRoot() / ("work-reorganise-" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    copyTable(markedDir(n), work);
    {
      InDirectory here(work);
      auto p = std::make_unique<Program>();
      p->startUp();
      const std::uint32_t before = p->table.recCount();
      state.ResumeTiming();
      reorganise(p->con, p->table);
      state.PauseTiming();
      if (p->table.recCount() != before - before / 100) state.SkipWithError("pack count");
      p.reset();
    }
    state.ResumeTiming();
  }
  fs::remove_all(work);
}

// ---------------------------------------------------------------------------
// Peak memory: one scenario once in a fresh process

struct Scenario {
  const char* name;
  void (*bench)(benchmark::State&);
  benchmark::TimeUnit unit;
  double targetMs;  // at 1,000,000 bookings; 0 = none
};

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> s{
      {"Floor_ReadEA", BM_Floor_ReadEA, benchmark::kMillisecond, 0},
      {"StartUp", BM_StartUp, benchmark::kMillisecond, 150},
      {"IndexRebuild", BM_IndexRebuild, benchmark::kMillisecond, 400},
      {"FolderOpen", BM_FolderOpen, benchmark::kMicrosecond, 0},
      {"FolderLeafForward", BM_FolderLeafForward, benchmark::kMicrosecond, 1},
      {"FolderLeafBack", BM_FolderLeafBack, benchmark::kMicrosecond, 1},
      {"DateSearch", BM_DateSearch, benchmark::kMicrosecond, 5},
      {"ReportFull", BM_ReportFull, benchmark::kMillisecond, 1500},
      {"ReportMonth", BM_ReportMonth, benchmark::kMillisecond, 50},
      {"Reorganise", BM_Reorganise, benchmark::kMillisecond, 1500},
      {"Booking", BM_Booking, benchmark::kMillisecond, 0},
  };
  return s;
}

long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The child: start-up as the program does it (except for the floor), then
// the scenario's work once; prints the peak resident size in KiB.
int runPeakChild(const std::string& name, std::uint32_t n) {
  ensureData(n);
  const fs::path work = cacheRoot() / ("work-peak-" + std::to_string(::getpid()));
  if (name == "Floor_ReadEA") {
    readFileOnce(dataDir(n) / "EA.DBF");
    std::printf("%ld\n", peakKiB());
    return 0;
  }
  const bool copy = name == "Reorganise" || name == "IndexRebuild" || name == "Booking";
  if (copy) copyTable(name == "Reorganise" ? markedDir(n) : dataDir(n), work);
  {
    InDirectory here(copy ? work : dataDir(n));
    Program p;
    p.startUp();
    int mip = kSparseSource;
    if (name == "IndexRebuild") {
      p.table.buildIndex("EADAT.NTX");
    } else if (name == "FolderOpen" || name == "FolderLeafForward" || name == "FolderLeafBack" ||
               name == "DateSearch") {
      setFolderFilter(p.table, mip, kSparseExpense);
      p.table.goBottom();
      p.table.skip(name == "FolderLeafBack" ? -1 : 1);
      p.table.locateDate(kMonthFrom);
    } else if (name == "ReportFull" || name == "ReportMonth") {
      const fs::path out = printerFile();
      if (name == "ReportFull")
        printReport(p, out, *Date::fromYmd(2016, 1, 1), kEnd);
      else
        printReport(p, out, kMonthFrom, kMonthTo);
      fs::remove(out);
    } else if (name == "Reorganise") {
      reorganise(p.con, p.table);
    } else if (name == "Booking") {
      bookOne(p);
    } else if (name != "StartUp") {
      std::fprintf(stderr, "unknown scenario %s\n", name.c_str());
      return 2;
    }
    p.table.close();
  }
  if (copy) fs::remove_all(work);
  std::printf("%ld\n", peakKiB());
  return 0;
}

// Starts this binary again for one scenario; -1 when that failed.
long measurePeak(const std::string& name, std::uint32_t n) {
  const std::string cmd =
      "'" + exePath().string() + "' --tavo3-peak=" + name + " " + std::to_string(n);
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return -1;
  long kib = -1;
  if (std::fscanf(f, "%ld", &kib) != 1) kib = -1;
  if (::pclose(f) != 0) return -1;
  return kib;
}

// ---------------------------------------------------------------------------
// The summary after the run

struct Result {
  double ms = 0;  // median real time per iteration
  bool median = false;
  std::string counters;
};

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::pair<std::string, std::uint32_t>, Result> results;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool isMedian = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !isMedian) continue;
      const std::string& fn = r.run_name.function_name;
      // Only the suite's benchmarks, which all carry the size as argument.
      if (r.run_name.args.empty() ||
          r.run_name.args.find_first_not_of("0123456789") != std::string::npos)
        continue;
      const auto key = std::make_pair(fn, static_cast<std::uint32_t>(std::stoul(r.run_name.args)));
      Result& res = results[key];
      if (res.median && !isMedian) continue;  // a median beats a single run
      res.median = isMedian;
      res.ms = r.GetAdjustedRealTime() * toMs(r.time_unit);
      res.counters.clear();
      for (const auto& [name, c] : r.counters)
        if (name == "slowest_us" || name == "printed_MB" || name == "found")
          res.counters += " " + name + "=" + format(c.value);
    }
  }

 private:
  static double toMs(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond:
        return 1e-6;
      case benchmark::kMicrosecond:
        return 1e-3;
      case benchmark::kMillisecond:
        return 1;
      case benchmark::kSecond:
        return 1e3;
    }
    return 1;
  }
  static std::string format(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
  }
};

std::string formatMs(double ms) {
  char buf[32];
  if (ms >= 100)
    std::snprintf(buf, sizeof buf, "%.0f ms", ms);
  else if (ms >= 1)
    std::snprintf(buf, sizeof buf, "%.1f ms", ms);
  else
    std::snprintf(buf, sizeof buf, "%.1f us", ms * 1000);
  return buf;
}

void printSummary(const SummaryReporter& rep, bool withPeaks) {
  std::printf("\nSummary (medians of real time%s)\n",
              withPeaks ? "; peak resident size in a fresh process, target under 2 x EA.DBF" : "");
  std::printf("%-10s %-18s %10s %9s %9s %9s %9s %4s  %s\n", "bookings", "benchmark", "median",
              "x floor", "peak MB", "x EA.DBF", "target", "met", "notes");
  for (std::uint32_t n : kSizes) {
    const auto floorIt = rep.results.find({"Floor_ReadEA", n});
    const double floorMs = floorIt == rep.results.end() ? 0 : floorIt->second.ms;
    const fs::path ea = dataDir(n) / "EA.DBF";
    std::error_code ec;
    const double eaMB = static_cast<double>(fs::file_size(ea, ec)) / 1e6;
    for (const Scenario& s : scenarios()) {
      const auto it = rep.results.find({s.name, n});
      if (it == rep.results.end()) continue;
      const Result& r = it->second;
      char ratio[16] = "-", peak[16] = "-", peakRatio[16] = "-", target[32] = "", met[8] = "";
      if (floorMs > 0) std::snprintf(ratio, sizeof ratio, "%.3g", r.ms / floorMs);
      if (withPeaks) {
        const long kib = measurePeak(s.name, n);
        if (kib > 0) {
          const double mb = static_cast<double>(kib) * 1024 / 1e6;
          std::snprintf(peak, sizeof peak, "%.1f", mb);
          if (eaMB > 0) std::snprintf(peakRatio, sizeof peakRatio, "%.2f", mb / eaMB);
        }
      }
      if (n == 1'000'000 && s.targetMs > 0) {
        std::snprintf(target, sizeof target, "%s", formatMs(s.targetMs).c_str());
        std::snprintf(met, sizeof met, "%s", r.ms < s.targetMs ? "yes" : "NO");
      }
      std::printf("%-10u %-18s %10s %9s %9s %9s %9s %4s %s%s\n", n, s.name, formatMs(r.ms).c_str(),
                  ratio, peak, peakRatio, target, met, r.median ? "" : " (single run)",
                  r.counters.c_str());
    }
  }
}

}  // namespace
}  // namespace tavo3::bench

int main(int argc, char** argv) {
  using namespace tavo3::bench;
  const std::string peakFlag = "--tavo3-peak=";
  if (argc == 3 && std::strncmp(argv[1], peakFlag.c_str(), peakFlag.size()) == 0) {
    try {
      return runPeakChild(argv[1] + peakFlag.size(),
                          static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  // --tavo3-no-peak leaves out the child processes of the summary.
  bool withPeaks = true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--tavo3-no-peak") == 0) {
      withPeaks = false;
      for (int j = i; j + 1 < argc; ++j)
        argv[j] = argv[j + 1];
      --argc;
      break;
    }

  for (const Scenario& s : scenarios()) {
    auto* b = benchmark::RegisterBenchmark(s.name, s.bench);
    for (std::uint32_t n : kSizes)
      b->Arg(n);
    b->Unit(s.unit)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter, withPeaks);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
