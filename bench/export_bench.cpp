// tavo3-export at 1,000,000 bookings: each format in a fresh process, as a
// user starts it, wall clock and the process's peak memory (ru_maxrss)
// beside EA.DBF's size; and the time hledger needs to read the exported
// journal. The table is the generator's (2016-2025), made once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_runs.h"
#include "gen/generator.h"

namespace tavo3::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kBookings = 1'000'000;

fs::path exportRoot() {
  return benchDataRoot();
}

const fs::path& exportData() {
  static const fs::path dir = [] {
    const fs::path d = exportRoot() / ("export-data-" + std::to_string(kBookings));
    if (!fs::exists(d / "EA.DBF")) {
      const fs::path tmp = d.string() + ".tmp";
      fs::remove_all(tmp);
      gen::generate(tmp.string(), kBookings, *Date::fromYmd(2025, 12, 31));
      fs::remove_all(d);
      fs::rename(tmp, d);
    }
    return d;
  }();
  return dir;
}

// Runs argv in `dir`, standard output to /dev/null; answers the child's
// peak resident memory in bytes. Throws when it fails.
long runChild(const std::vector<std::string>& command, const fs::path& dir) {
  const MeasuredRun run = runMeasured(command, exportRoot() / "export-peak.txt", dir);
  if (run.status != 0) throw std::runtime_error(command[0] + " " + command[1] + " failed");
  return run.peakBytes;
}

void BM_Export(benchmark::State& state, std::vector<std::string> args, bool folder) {
  const fs::path data = exportData();
  const fs::path out = exportRoot() / ("export-out-" + args[0]);
  std::vector<std::string> cmd{TAVO3_EXPORT_BINARY};
  cmd.insert(cmd.end(), args.begin(), args.end());
  cmd.insert(cmd.end(), {"-o", out.string()});
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    peak = std::max(peak, runChild(cmd, data));
  }
  const double table = static_cast<double>(fs::file_size(data / "EA.DBF"));
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_EA_DBF"] = static_cast<double>(peak) / table;
  state.counters["output_MB"] =
      static_cast<double>(folder ? [&] {
        std::uintmax_t n = 0;
        for (const auto& e : fs::directory_iterator(out))
          n += e.file_size();
        return n;
      }()
                                 : fs::file_size(out)) /
      1e6;
}

BENCHMARK_CAPTURE(BM_Export, csv, std::vector<std::string>{"csv"}, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, datev,
                  std::vector<std::string>{"datev", "--berater", "1234567", "--mandant", "1",
                                           "--jahr", "2024"},
                  false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, hledger, std::vector<std::string>{"hledger"}, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, gdpdu, std::vector<std::string>{"gdpdu"}, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// The printed cash book of the densest register for one year.
BENCHMARK_CAPTURE(BM_Export, kassenbuch,
                  std::vector<std::string>{"kassenbuch", "--quelle", "1", "--von", "01.01.2024",
                                           "--bis", "31.12.2024"},
                  false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, sqlite, std::vector<std::string>{"sqlite"}, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// What a plain-text accountant waits for next: hledger reading the journal
// of all ten years and printing the balances.
void BM_HledgerReadsJournal(benchmark::State& state) {
  const fs::path data = exportData();
  const fs::path journal = exportRoot() / "export-read.journal";
  runChild({TAVO3_EXPORT_BINARY, "hledger", "-o", journal.string()}, data);
  long peak = 0;
  for (auto _ : state)
    peak = std::max(peak, runChild({"hledger", "-f", journal.string(), "bal"}, data));
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_HledgerReadsJournal)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tavo3::bench
