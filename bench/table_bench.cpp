// The table engine at 1,000,000 bookings: start with a valid index, index
// rebuild, reorganisation, skip and locate by date, against the floor of
// reading the whole file once. The table is generated through the engine
// once and kept in a temporary directory between runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "data/booking_table.h"
#include "engine/storage/file_io.h"
#include "engine/storage/table.h"
#include "engine/terminal/console.h"
#include "gen/headless.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kBookings = 1'000'000;

class NullTerminal : public Terminal, public Clock {
 public:
  void show(const Screen&) override {}
  std::optional<Key> readKey(int) override { return Key{Key::kEsc}; }
  void flushKeys() override {}
  bool isColor() const override { return true; }
  Date today() const override { return *Date::fromYmd(2026, 12, 22); }
  long hundredths() const override { return 0; }
};

struct Env {
  NullTerminal term;
  Console con{term, term};
  // Any failure ends the benchmark run loudly.
  gen::ThrowingHandlers handlers{"benchmark: "};
  Env() { con.setHandlers(handlers); }
};

const fs::path& cacheDir() {
  static const fs::path dir = fs::temp_directory_path() / "tavo3-bench-1m";
  return dir;
}
std::string cached(const char* name) {
  return (cacheDir() / name).string();
}

// Generates the table through the engine (record order, then the index),
// with every hundredth booking marked deleted for the reorganisation.
void ensureTable() {
  static bool ready = false;
  if (ready) return;
  Env env;
  fs::create_directories(cacheDir());
  {
    Table t(env.con.environment());
    if (fs::exists(cached("EA.DBF")) && t.open(cached("EA.DBF")) && t.recCount() == kBookings &&
        fs::exists(cached("EADAT.NTX"))) {
      ready = true;
      return;
    }
  }
  std::fprintf(stderr, "generating %u bookings in %s ...\n", kBookings, cacheDir().c_str());
  Table t(env.con.environment());
  fs::remove(cached("EA.DBF"));
  if (!createBookingTable(env.con.environment(), t, cached("EA.DBF")))
    throw std::runtime_error("create");
  std::mt19937 rng(42);
  const Date first = *Date::fromYmd(2000, 1, 1);
  for (std::uint32_t i = 0; i < kBookings; ++i) {
    t.appendBlank();
    t.store("DATUM", first.plusDays(static_cast<long>(rng() % 11000)));
    t.store("QUELLE", static_cast<double>(rng() % 8 + 1));
    t.store("TEXT", "BUCHUNG " + std::to_string(i));
    double brutto = static_cast<double>(static_cast<int>(rng() % 200000) - 50000) / 100.0;
    t.store("BRUTTO", brutto);
    t.store("NETTO", brutto / 1.19);
    t.store("BMWST", brutto - brutto / 1.19);
    t.store("MWST", static_cast<double>(rng() % 3 + 1));
    if (i % 100 == 99) t.markDeleted();
  }
  t.buildIndex(cached("EADAT.NTX"));
  t.close();
  ready = true;
}

void BM_ReadWholeFile(benchmark::State& state) {
  ensureTable();
  std::vector<char> bytes;
  for (auto _ : state) {
    io::Status st;
    auto f = io::realFileSystem().open(cached("EA.DBF"), io::OpenMode::Read, st);
    if (!f || !f->readAll(bytes).ok()) state.SkipWithError("read");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond);

void BM_OpenWithValidIndex(benchmark::State& state) {
  ensureTable();
  Env env;
  for (auto _ : state) {
    Table t(env.con.environment());
    t.open(cached("EA.DBF"));
    t.setIndex(cached("EADAT.NTX"));
    t.goTop();
    benchmark::DoNotOptimize(t.recno());
    state.PauseTiming();
    t.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenWithValidIndex)->Unit(benchmark::kMillisecond);

// Works on a copy so the cached index stays valid.
void BM_RebuildIndex(benchmark::State& state) {
  ensureTable();
  Env env;
  Table t(env.con.environment());
  t.open(cached("EA.DBF"));
  const std::string copy = cached("REBUILD.NTX");
  for (auto _ : state)
    t.buildIndex(copy);
  t.close();
  fs::remove(copy);
}
BENCHMARK(BM_RebuildIndex)->Unit(benchmark::kMillisecond);

void BM_Reorganise(benchmark::State& state) {
  ensureTable();
  Env env;
  const std::string work = cached("WORK.DBF"), workIndex = cached("WORK.NTX");
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(cached("EA.DBF"), work, fs::copy_options::overwrite_existing);
    fs::copy_file(cached("EADAT.NTX"), workIndex, fs::copy_options::overwrite_existing);
    Table t(env.con.environment());
    t.open(work);
    t.setIndex(workIndex);
    state.ResumeTiming();
    t.pack();
    state.PauseTiming();
    if (t.recCount() != kBookings - kBookings / 100) state.SkipWithError("pack count");
    t.close();
    state.ResumeTiming();
  }
  fs::remove(work);
  fs::remove(workIndex);
}
BENCHMARK(BM_Reorganise)->Unit(benchmark::kMillisecond)->Iterations(5);

// A folder's view: one source's income, stepping forward.
void BM_SkipWithFolderFilter(benchmark::State& state) {
  ensureTable();
  Env env;
  Table t(env.con.environment());
  t.open(cached("EA.DBF"));
  t.setIndex(cached("EADAT.NTX"));
  const int quelle = t.fieldIndex("QUELLE"), brutto = t.fieldIndex("BRUTTO");
  int mip = 5;
  t.setFilter([&](const Table& tb) {
    return tb.numberAt(quelle).value() == mip && tb.numberAt(brutto).value() >= 0;
  });
  t.goTop();
  for (auto _ : state) {
    t.skip();
    if (t.eof()) t.goTop();
  }
}
BENCHMARK(BM_SkipWithFolderFilter)->Unit(benchmark::kMicrosecond);

void BM_LocateDateWithFolderFilter(benchmark::State& state) {
  ensureTable();
  Env env;
  Table t(env.con.environment());
  t.open(cached("EA.DBF"));
  t.setIndex(cached("EADAT.NTX"));
  const int quelle = t.fieldIndex("QUELLE"), brutto = t.fieldIndex("BRUTTO");
  t.setFilter([&](const Table& tb) {
    return tb.numberAt(quelle).value() == 5 && tb.numberAt(brutto).value() >= 0;
  });
  std::mt19937 rng(7);
  const Date first = *Date::fromYmd(2000, 1, 1);
  long hits = 0;
  for (auto _ : state) {
    t.locateDate(first.plusDays(static_cast<long>(rng() % 11000)));
    hits += t.found();
  }
  state.counters["found"] =
      benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LocateDateWithFolderFilter)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavo3

// main() is bench_suite.cpp's, shared by every bench file.
