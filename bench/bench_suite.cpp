// The benchmark suite: what a user waits for at 10,000, 100,000 and
// 1,000,000 bookings, on a nearly sorted and on a shuffled table.
//
// Every figure comes from a fresh process: this binary started again with
// --tavo3-child in a directory of its own (mkdtemp), holding a copy of the
// data set, so no run sees memory or files another run left. The program's
// figures are keys typed through the timing terminal, each timed from its
// hand-over to the next drawn screen and key wait; peaks are the process's
// resident high-water mark at that wait. Each scenario runs in --tavo3-reps
// processes (5); a figure is the median over them of each process's slowest
// key of that kind. The summary names every target with met or missed.
//
// The data sets are generated per run into a temporary directory (removed
// afterwards) unless TAVO3_BENCH_DATA names a directory to keep them in.
// Google benchmarks registered by other files of this binary run after the
// suite; --benchmark_filter=... runs only those (and the suite only with an
// explicit --tavo3-sizes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_common.h"
#include "books/booking_table.h"
#include "books/system_data.h"
#include "gen/generator.h"
#include "gen/headless.h"
#include "journal/journal_file.h"
#include "journal_compare.h"
#include "storage/table.h"
#include "ui/terminal/console.h"

namespace tavo3::bench {
namespace {

namespace fs = std::filesystem;

fs::path exePath() {
  return fs::read_symlink("/proc/self/exe");
}

fs::path makeTempDir(const fs::path& parent, const std::string& stem) {
  std::string pattern = (parent / (stem + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("benchmark: mkdtemp " + pattern);
  return pattern;
}

struct Options {
  std::vector<std::uint32_t> sizes{10'000, 100'000, 1'000'000};
  std::vector<gen::AppendOrder> sets{gen::AppendOrder::NearlySorted, gen::AppendOrder::Shuffled};
  int reps = 5;
  bool tools = true;
};

const char* setName(gen::AppendOrder o) {
  return o == gen::AppendOrder::Shuffled ? "shuffled" : "sorted";
}

// ---------------------------------------------------------------------------
// The data sets

// A console for preparing data; it never waits for a key.
struct Quiet {
  TimingTerminal term{benchToday()};
  Console con{term, term};
  gen::ThrowingHandlers handlers{"benchmark: "};
  Quiet() { con.setHandlers(handlers); }
};

// The generator's table, with source 7 emptied and source 8 reduced to its
// first income booking (both moved to source 6), so there is a folder with
// one booking, two empty folders and a source with none. Dates stay, so the
// generator's index still fits.
void shapeSources(const fs::path& dir) {
  Quiet q;
  BookingTable t(q.con.environment());
  if (!t.open((dir / "EA.DBF").string())) throw std::runtime_error("benchmark: open");
  const int quelle = t.fieldIndex("QUELLE"), brutto = t.fieldIndex("BRUTTO");
  bool kept = false;
  for (t.goTop(); !t.eof(); t.skip()) {
    const double s = t.numberAt(quelle).value();
    if (s == 7 || (s == 8 && (kept || t.numberAt(brutto).value() < 0))) {
      t.store("QUELLE", 6.0);
    } else if (s == 8) {
      kept = true;
    }
  }
  t.close();
}

// One booking in a hundred marked, DAT.MEM counting 25 deletions: the next
// deletion reorganises.
void markForReorganisation(const fs::path& dir) {
  Quiet q;
  {
    BookingTable t(q.con.environment());
    if (!t.open((dir / "EA.DBF").string())) throw std::runtime_error("benchmark: open");
    std::uint32_t i = 0;
    for (t.goTop(); !t.eof(); t.skip())
      if (++i % 100 == 50) t.markDeleted();
    t.close();
  }
  SystemData sys;
  const std::string mem = (dir / "DAT.MEM").string();
  if (!loadSystemData(q.con.environment(), sys, mem))
    throw std::runtime_error("benchmark: DAT.MEM");
  sys.KZAEHL = Number::integer(25);
  if (!saveSystemData(q.con.environment(), sys, mem))
    throw std::runtime_error("benchmark: DAT.MEM");
}

void copyData(const fs::path& from, const fs::path& to, bool withIndex) {
  for (const char* name : {"EA.DBF", "EADAT.NTX", "DAT.MEM", journal::kJournalName}) {
    if (!withIndex && std::strcmp(name, "EADAT.NTX") == 0) continue;
    // The journal exists once the data set is complete (startOnce).
    if (name == std::string_view(journal::kJournalName) && !fs::exists(from / name)) continue;
    fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
  }
}

// The program started once in `dir`: it takes the table over into its
// change journal, as a shop's first start with this version does, so the
// measured starts find the journal a running shop has.
void startOnce(const fs::path& dir) {
  const std::string cmd =
      "'" + exePath().string() + "' --tavo3-child startup '" + dir.string() + "' >/dev/null";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(dir / journal::kJournalName))
    throw std::runtime_error("benchmark: no change journal made in " + dir.string());
}

struct DataSet {
  fs::path plain, marked, journal;
  double eaBytes = 0;
};

DataSet prepare(const fs::path& root, gen::AppendOrder order, std::uint32_t n) {
  const std::string name = std::string(setName(order)) + "-" + std::to_string(n);
  DataSet d{root / name, root / (name + "-marked"), root / (name + ".journal")};
  if (!fs::exists(d.plain / "EA.DBF")) {
    std::fprintf(stderr, "generating %s ...\n", name.c_str());
    // Made aside and renamed, so an interrupted run leaves no half data set.
    const fs::path tmp = makeTempDir(root, "making");
    gen::generate((tmp / "d").string(), n, dataEnd(), order);
    shapeSources(tmp / "d");
    fs::create_directories(tmp / "m");
    copyData(tmp / "d", tmp / "m", true);
    markForReorganisation(tmp / "m");
    writeJournal(tmp / "d", tmp / "j");
    fs::rename(tmp / "m", d.marked);
    fs::rename(tmp / "j", d.journal);
    fs::rename(tmp / "d", d.plain);
    fs::remove_all(tmp);
  }
  if (!fs::exists(d.plain / journal::kJournalName)) {
    startOnce(d.plain);
    startOnce(d.marked);
  }
  d.eaBytes = static_cast<double>(fs::file_size(d.plain / "EA.DBF"));
  return d;
}

// ---------------------------------------------------------------------------
// Children

// What one child printed: per label, every timing.
struct ChildRun {
  std::map<std::string, std::vector<Timing>> timings;
  std::map<std::string, double> values;
};

ChildRun runChild(const fs::path& root, const fs::path& data, bool withIndex,
                  const std::string& scenario, const std::vector<std::string>& args) {
  const fs::path work = makeTempDir(root, "run");
  copyData(data, work, withIndex);
  // On the disk before the child starts, as a shop's files are: a sync the
  // program does must not pay for the copy just made.
  for (const auto& e : fs::directory_iterator(work)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  std::string cmd =
      "'" + exePath().string() + "' --tavo3-child " + scenario + " '" + work.string() + "'";
  for (const std::string& a : args)
    cmd += " " + a;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) throw std::runtime_error("benchmark: cannot start " + cmd);
  ChildRun run;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    std::istringstream in(line);
    std::string kind, label;
    in >> kind >> label;
    if (kind == "T") {
      Timing t{label};
      in >> t.wall >> t.cpu >> t.peak;
      run.timings[label].push_back(t);
    } else if (kind == "V") {
      in >> run.values[label];
    }
  }
  const int status = ::pclose(f);
  fs::remove_all(work);
  if (status != 0) throw std::runtime_error("benchmark: child failed: " + cmd);
  return run;
}

// ---------------------------------------------------------------------------
// Figures

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// One row of the table: over the processes, the median of each one's
// slowest timing of the label, in wall and CPU time, and the peak.
struct Figure {
  double wall = 0, cpu = 0, peakMB = 0, value = 0;
  int runs = 0;
  bool present = false;
};

Figure figure(const std::vector<ChildRun>& runs, const std::string& label,
              const std::string& value = {}) {
  std::vector<double> wall, cpu, peak, val;
  for (const ChildRun& r : runs) {
    auto it = r.timings.find(label);
    if (it == r.timings.end()) continue;
    double w = 0, c = 0;
    long p = 0;
    for (const Timing& t : it->second) {
      w = std::max(w, t.wall);
      c = std::max(c, t.cpu);
      p = std::max(p, t.peak);
    }
    wall.push_back(w);
    cpu.push_back(c);
    peak.push_back(static_cast<double>(p) * 1024 / 1e6);
    if (!value.empty()) {
      auto v = r.values.find(value);
      if (v != r.values.end()) val.push_back(v->second);
    }
  }
  Figure f;
  f.present = !wall.empty();
  f.runs = static_cast<int>(wall.size());
  f.wall = median(wall);
  f.cpu = median(cpu);
  f.peakMB = median(peak);
  f.value = median(val);
  return f;
}

std::string ms(double v) {
  char buf[32];
  if (v >= 100)
    std::snprintf(buf, sizeof buf, "%.0f ms", v);
  else if (v >= 1)
    std::snprintf(buf, sizeof buf, "%.1f ms", v);
  else
    std::snprintf(buf, sizeof buf, "%.0f us", v * 1000);
  return buf;
}

// A target at 1,000,000 bookings.
struct Target {
  std::string what;
  double limit;
  double have;
  std::string unit;  // "ms" or "x EA.DBF"
};

struct Runner {
  Options opt;
  fs::path root;
  std::vector<Target> targets;

  std::vector<ChildRun> runs(const fs::path& data, bool withIndex, const std::string& scenario,
                             const std::vector<std::string>& args, int reps = 0) {
    std::vector<ChildRun> out;
    for (int i = 0; i < (reps ? reps : opt.reps); ++i) {
      std::vector<std::string> a = args;
      if (scenario == "keys") a.push_back(std::to_string(i + 1));  // other days per process
      out.push_back(runChild(root, data, withIndex, scenario, a));
    }
    return out;
  }

  void row(const std::string& name, const Figure& f, double floorMs, double eaMB,
           const std::string& note = {}) {
    if (!f.present) {
      std::printf("  %-28s %10s\n", name.c_str(), "-");
      return;
    }
    char ratio[16] = "", peak[32] = "";
    if (floorMs > 0) std::snprintf(ratio, sizeof ratio, "%.3g", f.wall / floorMs);
    if (f.peakMB > 0) std::snprintf(peak, sizeof peak, "%.1f (%.2f x)", f.peakMB, f.peakMB / eaMB);
    std::printf("  %-28s %10s %10s %9s %18s  %s\n", name.c_str(), ms(f.wall).c_str(),
                ms(f.cpu).c_str(), ratio, peak, note.c_str());
  }

  void target(bool at1m, const std::string& what, double limit, double have,
              const std::string& unit = "ms") {
    if (at1m) targets.push_back(Target{what, limit, have, unit});
  }

  void dataSet(gen::AppendOrder order, std::uint32_t n) {
    const DataSet d = prepare(root, order, n);
    const bool at1m = n == 1'000'000;
    const std::string set = setName(order);
    const double eaMB = d.eaBytes / 1e6;
    std::printf("\n%s, %u bookings (EA.DBF %.1f MB)\n", set.c_str(), n, eaMB);
    std::printf("  %-28s %10s %10s %9s %18s  %s\n", "figure", "wall", "CPU", "x floor",
                "peak MB (x EA)", "notes");

    const Figure reused = figure(runs(d.plain, true, "floor_reused", {}), "floor_reused");
    const Figure fresh = figure(runs(d.plain, true, "floor_fresh", {}), "floor_fresh");
    const double floorMs = reused.wall;
    row("floor: read, reused buffer", reused, floorMs, eaMB);
    row("fresh buffer read", fresh, floorMs, eaMB, "zero-filled new buffer");

    const auto start = runs(d.plain, true, "startup", {});
    const Figure up = figure(start, "startup");
    row("start-up, valid index", up, floorMs, eaMB);
    target(at1m, set + ": start-up with a valid index", 40, up.wall);
    target(at1m, set + ": peak after start", 1.2, up.peakMB / eaMB, "x EA.DBF");
    const Figure first = figure(runs(d.plain, false, "startup", {}), "startup");
    row("first start (index built)", first, floorMs, eaMB);
    target(at1m, set + ": first start", 120, first.wall);
    row("index rebuild (engine)", figure(runs(d.plain, true, "index_rebuild", {}), "index_rebuild"),
        floorMs, eaMB);

    for (const FolderCase& fc : folderCases()) {
      const auto k = runs(d.plain, true, "keys", {fc.name});
      for (const char* label : {"open", "forward", "back", "date"}) {
        const Figure f = figure(k, label);
        row(std::string("folder ") + fc.name + ": " + label, f, floorMs, eaMB, "slowest key");
        target(at1m, set + ": key '" + label + "' in the " + fc.name + " folder (CPU)", 2, f.cpu);
      }
    }
    const Figure booked = figure(runs(d.plain, true, "booking", {"densest"}), "booking");
    row("new booking (densest)", booked, floorMs, eaMB, "the last Enter");
    target(at1m, set + ": key 'booking' (CPU)", 2, booked.cpu);
    target(at1m, set + ": peak after a booking", 1.2, booked.peakMB / eaMB, "x EA.DBF");

    const std::string y0 = "19980101", y1 = "19981231";
    double yearReport = 0;
    for (const FolderCase& fc : folderCases()) {
      const auto r = runs(d.plain, true, "report", {std::to_string(fc.reportSource), y0, y1});
      const Figure f = figure(r, "report", "printed_bytes");
      char note[64];
      std::snprintf(note, sizeof note, "source %d, 1998, %.2f MB printed", fc.reportSource,
                    f.value / 1e6);
      row(std::string("year report ") + fc.name, f, floorMs, eaMB, note);
      if (fc.source == 1) {
        yearReport = f.wall;
        target(at1m, set + ": year report of one register", 30, f.wall);
      }
    }
    const Figure full = figure(runs(d.plain, true, "report", {"0", "19900101", "19991231"}),
                               "report", "printed_bytes");
    char note[64];
    std::snprintf(note, sizeof note, "%.1f MB printed", full.value / 1e6);
    row("full report", full, floorMs, eaMB, note);
    if (order == gen::AppendOrder::Shuffled) target(at1m, set + ": full report", 600, full.wall);
    row("reorganisation (26th delete)",
        figure(runs(d.marked, true, "reorganise", {"densest"}), "reorganise"), floorMs, eaMB,
        "1 % marked");

    if (opt.tools) compareTools(d, up.wall + yearReport);
  }

  // ledger and hledger on the same year of Kasse 1, one run each, against
  // what tavo3 needs for it in a fresh process (start-up and the report).
  void compareTools(const DataSet& d, double tavo3Ms) {
    const std::string j = "'" + d.journal.string() + "'";
    const std::string account = "'Aktiva:Kasse 1'";
    struct Tool {
      const char* name;
      std::string cmd;
    };
    const Tool tools[] = {
        {"ledger", "ledger -f " + j + " -b 1998/01/01 -e 1999/01/01 register " + account},
        {"hledger", "hledger -f " + j + " register -b 1998-01-01 -e 1999-01-01 " + account},
    };
    for (const Tool& t : tools) {
      if (!toolInstalled(t.name)) {
        std::printf("  %-28s not installed\n", t.name);
        continue;
      }
      const ToolRun r = timeTool(t.cmd);
      if (!r.ok) {
        std::printf("  %-28s failed: %s\n", t.name, t.cmd.c_str());
        continue;
      }
      std::printf("  %-28s %10s %10s %9s %18s  %.0f x tavo3's start-up + year report (%s)\n",
                  (std::string(t.name) + " same year, Kasse 1").c_str(), ms(r.ms).c_str(), "", "",
                  "", r.ms / tavo3Ms, ms(tavo3Ms).c_str());
    }
  }

  void summary() {
    if (targets.empty()) return;
    std::printf("\nTargets at 1,000,000 bookings\n");
    int missed = 0;
    for (const Target& t : targets) {
      const bool met = t.have < t.limit;
      missed += !met;
      char have[32], limit[32];
      if (t.unit == "ms") {
        std::snprintf(have, sizeof have, "%s", ms(t.have).c_str());
        std::snprintf(limit, sizeof limit, "< %s", ms(t.limit).c_str());
      } else {
        std::snprintf(have, sizeof have, "%.2f %s", t.have, t.unit.c_str());
        std::snprintf(limit, sizeof limit, "< %.2f %s", t.limit, t.unit.c_str());
      }
      std::printf("  %-58s %12s %16s  %s\n", t.what.c_str(), have, limit, met ? "met" : "MISSED");
    }
    std::printf("  %d of %zu targets met\n", static_cast<int>(targets.size()) - missed,
                targets.size());
  }
};

std::vector<std::uint32_t> parseSizes(const std::string& s) {
  std::vector<std::uint32_t> v;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ','))
    v.push_back(static_cast<std::uint32_t>(std::stoul(part)));
  return v;
}

int childMain(int argc, char** argv) {
  // --tavo3-child SCENARIO WORKDIR [ARGS...]
  if (argc < 4) return 2;
  const std::string scenario = argv[2];
  std::filesystem::current_path(argv[3]);
  std::vector<std::string> args(argv + 4, argv + argc);
  int rc = runTableChild(scenario, args);
  if (rc < 0) rc = runProgramChild(scenario, args);
  if (rc < 0) {
    std::fprintf(stderr, "benchmark: no scenario %s\n", scenario.c_str());
    return 2;
  }
  return rc;
}

}  // namespace
}  // namespace tavo3::bench

int main(int argc, char** argv) {
  using namespace tavo3::bench;
  try {
    if (argc > 1 && std::strcmp(argv[1], "--tavo3-child") == 0) return childMain(argc, argv);
    Runner r;
    // The suite's own options; the rest goes to Google Benchmark.
    std::vector<char*> rest{argv[0]};
    bool sizesGiven = false;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a.rfind("--tavo3-sizes=", 0) == 0) {
        r.opt.sizes = parseSizes(a.substr(14));
        sizesGiven = true;
      } else if (a.rfind("--tavo3-reps=", 0) == 0) {
        r.opt.reps = std::max(1, std::stoi(a.substr(13)));
      } else if (a == "--tavo3-sorted") {
        r.opt.sets = {tavo3::gen::AppendOrder::NearlySorted};
      } else if (a == "--tavo3-shuffled") {
        r.opt.sets = {tavo3::gen::AppendOrder::Shuffled};
      } else if (a == "--tavo3-no-tools") {
        r.opt.tools = false;
      } else if (a == "--tavo3-no-peak") {
        // The old suite's option: peaks are always part of the figures now.
      } else {
        // Choosing Google benchmarks of the other files runs only those.
        if (a.rfind("--benchmark_filter=", 0) == 0 && !sizesGiven) r.opt.sizes.clear();
        rest.push_back(argv[i]);
      }
    }
    const char* keep = std::getenv("TAVO3_BENCH_DATA");
    if (keep) fs::create_directories(keep);
    r.root = keep ? fs::path(keep) : makeTempDir(fs::temp_directory_path(), "tavo3-bench");
    for (std::uint32_t n : r.opt.sizes)
      for (auto order : r.opt.sets)
        r.dataSet(order, n);
    r.summary();
    if (!keep) fs::remove_all(r.root);

    int restc = static_cast<int>(rest.size());
    benchmark::Initialize(&restc, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restc, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
