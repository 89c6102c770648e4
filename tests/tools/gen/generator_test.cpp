// The generated table must be one the program itself could have written:
// every booking's amounts as a new entry computes them, the index file one
// the start-up accepts without rebuilding, DAT.MEM naming every source, and
// nothing overwritten.
#include "gen/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "books/amounts.h"
#include "books/booking_table.h"
#include "gen/headless.h"
#include "storage/dbf.h"
#include "storage/file_io.h"
#include "storage/index.h"
#include "storage/table.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;

class FixedClock : public Clock {
 public:
  Date today() const override { return *Date::fromYmd(2024, 3, 1); }
  long hundredths() const override { return 0; }
};

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("tavo3-gen-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
  }
  void TearDown() override { fs::remove_all(root); }

  static std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root;
  FixedClock clock;
  gen::ThrowingHandlers handlers{""};
  gen::HeadlessEnvironment run{handlers, clock, "TEST"};
  const Date end = *Date::fromYmd(2024, 2, 29);
};

TEST_F(GeneratorTest, BookingsAreWhatNewEntriesStore) {
  constexpr std::uint32_t kCount = 5000;
  const gen::Stats stats = gen::generate((root / "d").string(), kCount, end);
  ASSERT_EQ(stats.bookings, kCount);

  const SystemData sys = gen::generatedSystemData();
  BookingTable t(run.environment());
  ASSERT_TRUE(t.open((root / "d" / "EA.DBF").string()));
  ASSERT_EQ(t.recCount(), kCount);
  const int fDatum = t.fieldIndex("DATUM"), fQuelle = t.fieldIndex("QUELLE"),
            fText = t.fieldIndex("TEXT"), fBrutto = t.fieldIndex("BRUTTO"),
            fNetto = t.fieldIndex("NETTO"), fBmwst = t.fieldIndex("BMWST"),
            fMwst = t.fieldIndex("MWST");
  const Date start = *Date::fromYmd(2014, 3, 1);  // ten years up to 29.02.2024

  std::array<std::uint32_t, 8> perSource{};
  std::uint32_t income = 0, internal = 0;
  std::array<std::uint32_t, 3> perSelector{};
  Date latest;
  for (t.goTop(); !t.eof(); t.skip()) {
    SCOPED_TRACE("record " + std::to_string(t.recno()));
    const Date d = t.dateAt(fDatum);
    ASSERT_GE(d, start);
    ASSERT_LE(d, end);
    latest = std::max(latest, d);
    const int q = static_cast<int>(t.numberAt(fQuelle).value());
    ASSERT_GE(q, 1);
    ASSERT_LE(q, 8);
    ++perSource[q - 1];
    const int sel = static_cast<int>(t.numberAt(fMwst).value());
    ASSERT_GE(sel, 1);
    ASSERT_LE(sel, 3);
    ++perSelector[sel - 1];
    internal += t.textAt(fText) == "INTERN              ";

    const double brutto = t.numberAt(fBrutto).value(), netto = t.numberAt(fNetto).value(),
                 bmwst = t.numberAt(fBmwst).value();
    const bool expense = brutto < 0;
    income += !expense;
    // The typed amount is the gross amount's magnitude; the expense folder
    // stores it negative.
    auto planned = plannedAmounts(std::fabs(brutto), sys.rate(sel), 0, expense);
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->gross, brutto);
    EXPECT_EQ(planned->net, netto);
    EXPECT_EQ(planned->vat, bmwst);
    EXPECT_EQ(std::llround(netto * 100) + std::llround(bmwst * 100), std::llround(brutto * 100));
    if (expense) {
      EXPECT_LE(netto, 0);
      EXPECT_LE(bmwst, 0);
    } else {
      EXPECT_GE(netto, 0);
      EXPECT_GE(bmwst, 0);
    }
  }
  EXPECT_EQ(latest, end);
  EXPECT_EQ(perSource, stats.perSource);
  EXPECT_EQ(income, stats.income);
  EXPECT_EQ(internal, stats.internal);
  EXPECT_EQ(perSelector, stats.perSelector);

  // Uneven shares, every source used, the sparsest under 1 %.
  const std::uint32_t fewest = *std::min_element(perSource.begin(), perSource.end());
  EXPECT_GT(fewest, 0u);
  EXPECT_LT(fewest, kCount / 100);
  EXPECT_EQ(perSource[gen::sparsestSource() - 1], fewest);
  EXPECT_NEAR(income, kCount * 0.7, kCount * 0.03);
  EXPECT_NEAR(internal, kCount * 0.05, kCount * 0.015);
  for (std::uint32_t n : perSelector)
    EXPECT_GT(n, kCount / 20);
}

TEST_F(GeneratorTest, IndexIsAcceptedAsItStandsAndSystemDataNamesEverySource) {
  gen::generate((root / "d").string(), 3000, end);

  // The index file fits the table: the start-up would take it unrebuilt.
  io::Status st;
  std::string why;
  auto file = dbf::DbfFile::open(io::realFileSystem(), (root / "d" / "EA.DBF").string(), st, why);
  ASSERT_TRUE(file) << why;
  const int datumOffset = file->layout().offsets[0];
  std::vector<std::int32_t> keys;
  for (std::uint32_t r = 1; r <= file->count(); ++r)
    keys.push_back(dbf::dateKey(file->record(r) + datumOffset));
  DateIndex index;
  EXPECT_TRUE(index.load(io::realFileSystem(), (root / "d" / "EADAT.NTX").string(), keys,
                         file->layout().recordLength));
  // Bookings were entered late now and then: record order is not date order.
  EXPECT_FALSE(std::is_sorted(keys.begin(), keys.end()));
  file.reset();

  SystemData sys;
  sys.rates[2] = Number::integer(99);
  ASSERT_TRUE(loadSystemData(run.environment(), sys, (root / "d" / "DAT.MEM").string()));
  EXPECT_EQ(sys.KZAEHL.value(), 0);
  EXPECT_EQ(sys.rates[0].value(), 0);
  EXPECT_EQ(sys.rates[1].value(), 7);
  EXPECT_EQ(sys.rates[2].value(), 19);
  EXPECT_EQ(sys.sourceName(1), "Kasse 1");
  EXPECT_EQ(sys.sourceName(3), "Kasse 3");
  for (int q = 4; q <= 8; ++q) {
    const std::string& name = sys.sourceName(q);
    EXPECT_EQ(name.size(), 20u) << q;
    for (char c : name)
      EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
  }
}

TEST_F(GeneratorTest, SameCountAndEndGiveTheSameFiles) {
  gen::generate((root / "a").string(), 2000, end);
  gen::generate((root / "b").string(), 2000, end);
  for (const char* name : {"EA.DBF", "EADAT.NTX", "DAT.MEM"}) {
    std::string a = bytesOf(root / "a" / name), b = bytesOf(root / "b" / name);
    ASSERT_FALSE(a.empty()) << name;
    // Bytes 1..3 of the table hold the day it was written.
    if (std::string(name) == "EA.DBF") a.replace(1, 3, 3, '\0'), b.replace(1, 3, 3, '\0');
    EXPECT_TRUE(a == b) << name;
  }
}

// The shuffled table holds the nearly sorted one's other fields record by
// record; its dates are the even spread over the ten years, appended far
// out of order, and its index is accepted as it stands.
TEST_F(GeneratorTest, ShuffledAppendsTheSameSpreadOfDaysInRandomOrder) {
  constexpr std::uint32_t kCount = 4000;
  gen::generate((root / "s").string(), kCount, end);
  gen::generate((root / "x").string(), kCount, end, gen::AppendOrder::Shuffled);
  io::Status st;
  std::string why;
  auto sorted = dbf::DbfFile::open(io::realFileSystem(), (root / "s" / "EA.DBF").string(), st, why);
  auto shuffled =
      dbf::DbfFile::open(io::realFileSystem(), (root / "x" / "EA.DBF").string(), st, why);
  ASSERT_TRUE(sorted && shuffled) << why;
  ASSERT_EQ(shuffled->count(), kCount);
  const auto& l = shuffled->layout();
  std::vector<std::int32_t> keys;
  std::size_t inversions = 0;
  for (std::uint32_t r = 1; r <= kCount; ++r) {
    // Everything after DATUM (QUELLE .. MWST) is the same, apart from the
    // year that account income texts carry.
    const char* a = sorted->record(r);
    const char* b = shuffled->record(r);
    EXPECT_EQ(std::string_view(a + l.offsets[1], 1), std::string_view(b + l.offsets[1], 1)) << r;
    EXPECT_EQ(std::string_view(a + l.offsets[3], 37), std::string_view(b + l.offsets[3], 37)) << r;
    keys.push_back(dbf::dateKey(b + l.offsets[0]));
    if (r > 1 && keys[r - 1] < keys[r - 2]) ++inversions;
  }
  // Far out of order: about every second neighbour pair falls.
  EXPECT_GT(inversions, kCount / 3);
  DateIndex index;
  EXPECT_TRUE(
      index.load(io::realFileSystem(), (root / "x" / "EADAT.NTX").string(), keys, l.recordLength));
  // The days are the even spread: first and last day of the range, and per
  // year about a tenth of the bookings.
  std::vector<std::int32_t> byDate = keys;
  std::sort(byDate.begin(), byDate.end());
  EXPECT_EQ(byDate.front(), 20140301);
  EXPECT_EQ(byDate.back(), 20240229);
  for (int year = 2015; year <= 2023; ++year) {
    const auto n = std::count_if(byDate.begin(), byDate.end(),
                                 [year](std::int32_t k) { return k / 10000 == year; });
    EXPECT_NEAR(static_cast<double>(n), kCount / 10.0, kCount / 100.0) << year;
  }
}

TEST_F(GeneratorTest, RefusesADirectoryThatHoldsData) {
  for (const char* existing : {"ea.dbf", "EA.DBF", "Dat.Mem"}) {
    SCOPED_TRACE(existing);
    const fs::path dir = root / existing;
    fs::create_directories(dir);
    { std::ofstream(dir / existing) << "keep me"; }
    EXPECT_THROW(gen::generate(dir.string(), 10, end), std::runtime_error);
    EXPECT_EQ(bytesOf(dir / existing), "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }
}

}  // namespace
}  // namespace tavo3
