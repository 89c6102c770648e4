// Filters with a scope: positioning that finds a scope's records through the
// table's groups must stop on exactly the records a test of every record
// stops on. A model test over random appends, changes of date, source and
// sign, deletions and reorganisations, checked against the same filter
// without its scope after every few steps.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "storage/table.h"
#include "support/table_context.h"

namespace tavo3::test {
namespace {

const std::vector<FieldDef>& bookingFields() {
  static const std::vector<FieldDef> f{
      {"DATUM", 'D', 8, 0},  {"QUELLE", 'N', 1, 0}, {"TEXT", 'C', 20, 0}, {"BRUTTO", 'N', 12, 2},
      {"NETTO", 'N', 12, 2}, {"BMWST", 'N', 12, 2}, {"MWST", 'N', 1, 0},
  };
  return f;
}

// The folder filter "quelle=mip.and.brutto>=0" (or <0), or the report's
// "quelle=mip" when `sign` is Any; `mip` is read at every test.
Filter folderFilter(Table& t, const int& mip, FilterScope::Sign sign) {
  const int quelle = t.fieldIndex("QUELLE"), brutto = t.fieldIndex("BRUTTO");
  return [&mip, sign, quelle, brutto](const Table& tb) {
    if (must(tb.numberAt(quelle)).value() != mip) return false;
    const double amount = must(tb.numberAt(brutto)).value();
    switch (sign) {
      case FilterScope::Sign::NotNegative:
        return amount >= 0;
      case FilterScope::Sign::Negative:
        return amount < 0;
      case FilterScope::Sign::Any:
        break;
    }
    return true;
  };
}

// Everything positioning can say about a filter: the walk forward from the
// top, the walk back from the bottom, the date search for every day, and a
// step either way from a date search's result, as record numbers.
std::vector<long> positions(Table& t, const std::vector<Date>& days) {
  std::vector<long> out;
  for (must(t.goTop()); !t.eof(); must(t.skip()))
    out.push_back(t.recno());
  out.push_back(-1);
  must(t.goBottom());
  for (;;) {
    out.push_back(t.recno());
    must(t.skip(-1));
    if (t.bof()) break;
  }
  out.push_back(t.eof() ? -3 : -2);
  for (Date d : days) {
    must(t.locateDate(d));
    out.push_back(t.found() ? static_cast<long>(t.recno()) : -4);
    must(t.skip(1));
    out.push_back(t.eof() ? -5 : static_cast<long>(t.recno()));
    must(t.locateDate(d));
    must(t.skip(-1));
    out.push_back(t.bof() ? -6 : static_cast<long>(t.recno()));
  }
  return out;
}

class ScopeModelTest : public TableFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(table.create("EA.DBF", bookingFields()).ok());
    ASSERT_TRUE(table.buildIndex("EADAT.NTX").ok());
    must(table.groupBy("QUELLE", "BRUTTO"));
    // Few days, so many records share a date and their order in the index
    // (appended, moved, rebuilt) matters.
    for (int d = 1; d <= 12; ++d)
      days.push_back(*Date::fromYmd(1998, 3, d));
  }

  // Moves to the record that stands `n` visible records from the top with
  // no filter.
  void goToNth(std::size_t n) {
    must(table.clearFilter());
    must(table.goTop());
    for (std::size_t i = 0; i < n && !table.eof(); ++i)
      must(table.skip());
  }

  double amount() {
    // Zero, both signs, and now and then a value of the other sign.
    const int c = static_cast<int>(rng() % 5);
    if (c == 0) return 0;
    const double v = static_cast<double>(rng() % 100000) / 100.0 + 0.01;
    return c <= 2 ? v : -v;
  }
  // Most records in source 0, so the other sources' records lie far apart
  // (further than positioning looks one by one) and their groups' lists
  // are used; 0 and 9 are no folder's.
  int source() { return rng() % 10 < 7 ? 0 : static_cast<int>(rng() % 9) + 1; }

  void compareAllScopes(const std::string& when) {
    for (int v = 0; v <= 9; ++v)
      for (auto sign :
           {FilterScope::Sign::Any, FilterScope::Sign::NotNegative, FilterScope::Sign::Negative}) {
        mip = v;
        must(table.setFilter(folderFilter(table, mip, sign)));
        const std::vector<long> scanned = positions(table, days);
        must(table.setFilter(folderFilter(table, mip, sign),
                             FilterScope{[this] { return static_cast<double>(mip); }, sign}));
        const std::vector<long> scoped = positions(table, days);
        ASSERT_EQ(scanned, scoped)
            << when << ": source " << v << ", sign " << static_cast<int>(sign);
      }
  }

  std::mt19937 rng{20260122};
  std::vector<Date> days;
  int mip = 0;
};

TEST_F(ScopeModelTest, ScopedPositioningStopsWhereTheFullScanStops) {
  std::size_t records = 0;
  for (int step = 1; step <= 1500; ++step) {
    const int op = static_cast<int>(rng() % 100);
    if (op < 45 || records < 5) {
      must(table.appendBlank());
      must(table.store("DATUM", days[rng() % days.size()]));
      must(table.store("QUELLE", static_cast<double>(source())));
      must(table.store("BRUTTO", amount()));
      ++records;
    } else if (op < 80) {
      // A change as new entry and change make it, sometimes under a scoped
      // filter that the change takes the record out of.
      goToNth(rng() % records);
      if (rng() % 2) {
        mip = static_cast<int>(must(table.number("QUELLE")).value());
        must(table.setFilter(folderFilter(table, mip, FilterScope::Sign::Any),
                             FilterScope{[this] { return static_cast<double>(mip); }}));
      }
      switch (rng() % 4) {
        case 0:
          must(table.store("DATUM", days[rng() % days.size()]));
          break;
        case 1:
          must(table.store("DATUM", must(table.date("DATUM"))));  // rewritten unchanged
          break;
        case 2:
          must(table.store("QUELLE", static_cast<double>(source())));
          break;
        default:
          must(table.store("BRUTTO", amount()));
          break;
      }
      must(table.skip(rng() % 2 ? 1 : -1));
    } else if (op < 97) {
      goToNth(rng() % records);
      must(table.markDeleted());
      must(table.skip());
    } else {
      must(table.pack());
      records = table.recCount();
    }
    if (step % 50 == 0) compareAllScopes("step " + std::to_string(step));
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(table.recCount(), 300u);

  // The same after the table is opened again from its files, the groups
  // made in the pass that reads the index keys.
  must(table.close());
  must(table.groupBy("QUELLE", "BRUTTO"));
  ASSERT_TRUE(table.open("EA.DBF").ok());
  ASSERT_TRUE(table.setIndex("EADAT.NTX").ok());
  compareAllScopes("reopened");
}

// The scope reads its value at every positioning, as the filter reads the
// folder's variable: changing it moves the scope with it.
TEST_F(ScopeModelTest, TheScopeFollowsTheVariableItReads) {
  for (int i = 0; i < 40; ++i) {
    must(table.appendBlank());
    must(table.store("DATUM", days[static_cast<std::size_t>(i) % days.size()]));
    must(table.store("QUELLE", static_cast<double>(i % 3 + 1)));
    must(table.store("BRUTTO", 10.0 + i));
  }
  mip = 1;
  must(table.setFilter(
      folderFilter(table, mip, FilterScope::Sign::NotNegative),
      FilterScope{[this] { return static_cast<double>(mip); }, FilterScope::Sign::NotNegative}));
  for (int source = 1; source <= 3; ++source) {
    mip = source;
    int seen = 0;
    for (must(table.goTop()); !table.eof(); must(table.skip())) {
      EXPECT_EQ(must(table.number("QUELLE")).value(), source);
      ++seen;
    }
    EXPECT_GE(seen, 13) << source;
  }
}

}  // namespace
}  // namespace tavo3::test
