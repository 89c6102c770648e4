// tavo3-export monat and ustva at 1,000,000 bookings, each in a fresh
// process as a user starts it: a month, a quarter, a year, and the
// generator's whole ten years (every one of the million bookings inside the
// period, 3,653 days drawn), with the page's size. Without a journal on the
// export benchmarks' table (export-data-1000000), and with the journal of a
// million entries that the program's first start writes (journal-data-
// 1000000, made by the journal benchmarks: BM_Pruefen), where the page's
// foot runs the whole check of tavo3-pruefen.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_runs.h"
#include "gen/generator.h"

namespace tavo3::bench {
namespace {

namespace fs = std::filesystem;

fs::path tableOnly() {
  const fs::path d = benchDataRoot() / "export-data-1000000";
  if (!fs::exists(d / "EA.DBF")) {
    const fs::path tmp = d.string() + ".tmp";
    fs::remove_all(tmp);
    gen::generate(tmp.string(), 1'000'000, *Date::fromYmd(2025, 12, 31));
    fs::remove_all(d);
    fs::rename(tmp, d);
  }
  return d;
}

void BM_Month(benchmark::State& state, bool withJournal, std::vector<std::string> args) {
  const fs::path data = withJournal ? benchDataRoot() / "journal-data-1000000" : tableOnly();
  if (withJournal && !fs::exists(data / "EAPROT.LOG")) {
    state.SkipWithError("journal-data-1000000 missing: run --benchmark_filter=BM_Pruefen first");
    return;
  }
  const fs::path out = benchDataRoot() / "month-out.html";
  std::vector<std::string> cmd{TAVO3_EXPORT_BINARY};
  cmd.insert(cmd.end(), args.begin(), args.end());
  cmd.insert(cmd.end(), {"-o", out.string()});
  long peak = 0;
  for (auto _ : state) {
    const MeasuredRun run = runMeasured(cmd, benchDataRoot() / "month-peak.txt", data);
    if (run.status != 0) {
      state.SkipWithError("tavo3-export monat/ustva failed");
      return;
    }
    peak = std::max(peak, run.peakBytes);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["output_KB"] = static_cast<double>(fs::file_size(out)) / 1e3;
}

#define MONTH_BENCH(name, journal, ...)                                             \
  BENCHMARK_CAPTURE(BM_Month, name, journal, std::vector<std::string>{__VA_ARGS__}) \
      ->Unit(benchmark::kMillisecond)                                               \
      ->UseRealTime()                                                               \
      ->Iterations(1)                                                               \
      ->Repetitions(5)                                                              \
      ->ReportAggregatesOnly(true)

MONTH_BENCH(page_month, false, "monat", "--monat", "2025-03");
MONTH_BENCH(page_year, false, "monat", "--jahr", "2025");
MONTH_BENCH(page_ten_years, false, "monat", "--von", "01.01.2016", "--bis", "31.12.2025");
MONTH_BENCH(return_quarter, false, "ustva", "--quartal", "2025-1");
MONTH_BENCH(return_year_json, false, "ustva", "--json", "--jahr", "2025");
MONTH_BENCH(page_month_journal, true, "monat", "--monat", "2025-03");
MONTH_BENCH(page_year_journal, true, "monat", "--jahr", "2025");
MONTH_BENCH(return_quarter_journal, true, "ustva", "--quartal", "2025-1");

}  // namespace
}  // namespace tavo3::bench
