// The companions as a user starts them on books of 1,000,000 bookings with
// the journal every folder has after its first start (one takeover entry
// per booking, the start and the end of that run): each export, the month
// page and the VAT return, the cash book and tavo3-pruefen, each in a fresh
// process, wall clock and peak memory. (The DATEV batch is not among them:
// it refuses the generator's books, whose internal movements carry VAT.) The same commands on the
// same table without a journal stand beside them, so the journal's share shows.
//
// The table is the generator's (2016-2025); its journal is written by the
// program's own journal code, as its first start writes it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

constexpr std::uint32_t kBookings = 1'000'000;

// The first start of the program on the generator's books: every booking
// taken over, the start entry; then the end entry of that run.
void writeFirstJournal(const fs::path& dir) {
  gen::ThrowingHandlers handlers("benchmark: ");
  const SystemClock clock;
  gen::HeadlessEnvironment env(handlers, clock, "BENCH");
  BookingTable table(env.environment());
  if (!table.open((dir / "EA.DBF").string())) throw std::runtime_error("benchmark: open");
  journal::Journal j((dir / journal::kJournalName).string(), "bench");
  j.start(table);
  j.end(table);
  j.sync();
  table.close();
}

struct Books {
  fs::path withJournal, without;
};

const Books& books() {
  static const Books b = [] {
    const fs::path root = benchDataRoot();
    Books d{root / ("companions-" + std::to_string(kBookings)),
            root / ("companions-" + std::to_string(kBookings) + "-ohne-protokoll")};
    if (!fs::exists(d.withJournal / journal::kJournalName)) {
      std::fprintf(stderr, "generating %u bookings and their journal in %s ...\n", kBookings,
                   d.withJournal.c_str());
      const fs::path tmp = d.withJournal.string() + ".tmp";
      fs::remove_all(tmp);
      gen::generate(tmp.string(), kBookings, *Date::fromYmd(2025, 12, 31));
      writeFirstJournal(tmp);
      fs::remove_all(d.withJournal);
      fs::rename(tmp, d.withJournal);
    }
    if (!fs::exists(d.without / "EA.DBF")) {
      const fs::path tmp = d.without.string() + ".tmp";
      fs::remove_all(tmp);
      fs::create_directories(tmp);
      for (const char* name : {"EA.DBF", "EADAT.NTX", "DAT.MEM"})
        fs::copy_file(d.withJournal / name, tmp / name);
      fs::remove_all(d.without);
      fs::rename(tmp, d.without);
    }
    return d;
  }();
  return b;
}

// One companion run per iteration: `program` with `args` in the books'
// folder, `-o` into a fresh target where it writes a file or folder.
void BM_Companion(benchmark::State& state, std::string program, std::vector<std::string> args,
                  bool output, bool journal) {
  const Books& b = books();
  const fs::path& dir = journal ? b.withJournal : b.without;
  const fs::path out = benchDataRoot() / "companions-out";
  std::vector<std::string> cmd{program};
  cmd.insert(cmd.end(), args.begin(), args.end());
  if (output) cmd.insert(cmd.end(), {"-o", out.string()});
  long peak = 0;
  for (auto _ : state) {
    fs::remove_all(out);
    const auto t0 = std::chrono::steady_clock::now();
    const MeasuredRun run = runMeasured(cmd, benchDataRoot() / "companions-peak.txt", dir);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // The checker ends with 1 when it has findings: the generated books have
    // some (registers below zero on some days).
    if (run.status != 0 && !(run.status == 1 && program == TAVO3_PRUEFEN_BINARY))
      throw std::runtime_error("benchmark: " + program + " " + args[0] + " failed with " +
                               std::to_string(run.status));
    peak = std::max(peak, run.peakBytes);
  }
  fs::remove_all(out);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

void registerAll() {
  const std::string exporter = TAVO3_EXPORT_BINARY, checker = TAVO3_PRUEFEN_BINARY;
  struct Run {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    bool output;
  };
  const std::vector<Run> runs{
      {"export_csv", exporter, {"csv"}, true},
      {"export_gdpdu", exporter, {"gdpdu"}, true},
      {"export_hledger", exporter, {"hledger"}, true},
      {"export_sqlite", exporter, {"sqlite"}, true},
      {"export_kassenbuch", exporter, {"kassenbuch", "--quelle", "1"}, true},
      {"monat_jahr", exporter, {"monat", "--jahr", "2025"}, true},
      {"monat_monat", exporter, {"monat", "--monat", "2025-06"}, true},
      {"ustva_jahr", exporter, {"ustva", "--jahr", "2025"}, true},
      {"pruefen", checker, {"."}, false},
  };
  for (const bool journal : {true, false})
    for (const Run& r : runs)
      benchmark::RegisterBenchmark(
          (std::string("BM_Companion/") + r.name + (journal ? "/mit_protokoll" : "/ohne_protokoll"))
              .c_str(),
          [r, journal](benchmark::State& s) {
            BM_Companion(s, r.program, r.args, r.output, journal);
          })
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true)
          ->ComputeStatistics(
              "min",
              [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
          ->ComputeStatistics("max", [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
          });
}

const int registered = (registerAll(), 0);

}  // namespace
}  // namespace tavo3::bench
