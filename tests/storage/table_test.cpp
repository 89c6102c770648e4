// The work area: positioning, filter, locate, stores and their stored text,
// the date index order, the reorganisation, the lock, durability at a key
// wait and behaviour under failing writes.
#include "storage/table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>

#include "storage/dbf.h"
#include "storage/file_io.h"
#include "storage/index.h"
#include "support/failing_file_system.h"
#include "support/processes.h"
#include "support/storage_context.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

const std::vector<FieldDef>& testFields() {
  static const std::vector<FieldDef> f{
      {"DATUM", 'D', 8, 0},  {"QUELLE", 'N', 1, 0}, {"TEXT", 'C', 20, 0}, {"BRUTTO", 'N', 12, 2},
      {"NETTO", 'N', 12, 2}, {"BMWST", 'N', 12, 2}, {"MWST", 'N', 1, 0},
  };
  return f;
}

Date ymd(int y, int m, int d) {
  return *Date::fromYmd(y, m, d);
}

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

class TableTest : public NewTableFixture {
 protected:
  TableTest() : NewTableFixture(testFields()) {}

  // Texts of the visible records in order, going forward from the top.
  std::vector<std::string> forward(Table& t) {
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip())
      out.push_back(trim(t.text("TEXT")));
    return out;
  }
  std::vector<std::string> forward() { return forward(table); }
  std::vector<std::string> backward() {
    std::vector<std::string> out;
    for (table.goBottom(); !table.bof() && !table.eof(); table.skip(-1))
      out.insert(out.begin(), trim(table.text("TEXT")));
    return out;
  }
  void goTo(const std::string& text) {
    table.locate([&](const Table& t) { return trim(t.text("TEXT")) == text; });
    ASSERT_TRUE(table.found()) << text;
  }
  void reopen() {
    table.close();
    ASSERT_TRUE(table.open("EA.DBF"));
    ASSERT_TRUE(table.setIndex("EADAT.NTX"));
  }
  // The stored bytes of a field of record `recno`, read from the file.
  std::string fileField(std::uint32_t recno, std::size_t offset, std::size_t width) {
    std::string bytes = readFile("EA.DBF");
    return bytes.substr(bookingRecordOffset(recno) + offset, width);
  }
};

// --- stored text of numbers ------------------------------------------------

struct StoreCase {
  double value;
  const char* stored;  // nullptr: overflow
};
void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << c.value << " -> " << (c.stored ? "\"" + std::string(c.stored) + "\"" : "overflow");
}

class StoredNumberTest : public TableTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoredNumberTest, BruttoHoldsTheExactTextOrReportsOverflow) {
  const StoreCase c = GetParam();
  add(ymd(2026, 1, 5), "X");
  table.sync();
  if (c.stored) {
    table.store("BRUTTO", c.value);
    table.close();
    EXPECT_EQ(fileField(1, 30, 12), c.stored);
    return;
  }
  try {
    table.store("BRUTTO", c.value);
    FAIL() << "no overflow reported";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.line.find("field numeric overflow"), std::string::npos) << e.line;
    EXPECT_NE(handlers.lastLine().find("field numeric overflow"), std::string::npos);
  }
  table.close();
  EXPECT_EQ(fileField(1, 30, 12), "        0.00");  // what was there before
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredNumberTest,
    ::testing::Values(StoreCase{114 / 1.14, "      100.00"}, StoreCase{2.01 / 1.2, "        1.68"},
                      StoreCase{-0.001, "        0.00"}, StoreCase{-114, "     -114.00"},
                      StoreCase{0.5, "        0.50"}, StoreCase{999999999.99, "999999999.99"},
                      StoreCase{-99999999.99, "-99999999.99"}, StoreCase{1000000000, nullptr},
                      StoreCase{-100000000, nullptr}));

TEST_F(TableTest, FieldsRoundTripAndBlankFieldsReadEmpty) {
  add(ymd(2026, 3, 1), "MIETE", 4, -250.5);
  table.store("MWST", 2.0);
  table.appendBlank();  // left blank
  reopen();
  table.goTop();  // the blank one: empty date sorts first
  EXPECT_TRUE(table.date("DATUM").empty());
  EXPECT_EQ(table.number("BRUTTO").value(), 0);
  EXPECT_EQ(table.text("TEXT"), std::string(20, ' '));
  table.skip();
  EXPECT_EQ(table.date("datum"), ymd(2026, 3, 1));  // names without regard to case
  EXPECT_EQ(table.number("QUELLE").value(), 4);
  EXPECT_EQ(table.number("BRUTTO").value(), -250.5);
  EXPECT_EQ(table.number("BRUTTO").width(), 12);
  EXPECT_EQ(table.number("BRUTTO").decimals(), 2);
  EXPECT_EQ(table.number("MWST").value(), 2);
  EXPECT_EQ(trim(table.text("TEXT")), "MIETE");
  int f = table.fieldIndex("brutto");
  ASSERT_EQ(f, 3);
  EXPECT_EQ(table.numberAt(f).value(), -250.5);
}

TEST_F(TableTest, TextIsPaddedAndCutToTheFieldWidth) {
  add(ymd(2026, 3, 1), "A VERY LONG TEXT THAT DOES NOT FIT");
  table.close();
  EXPECT_EQ(fileField(1, 10, 20), "A VERY LONG TEXT THA");
  EXPECT_EQ(fileField(1, 1, 8), "20260301");
}

// --- index order -----------------------------------------------------------

TEST_F(TableTest, SameDateKeepsEntryOrderAndAChangedDateGoesLast) {
  const Date d1 = ymd(2026, 5, 1), d2 = ymd(2026, 5, 2);
  add(d1, "A");
  add(d1, "B");
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "B"}));

  goTo("A");
  table.store("DATUM", d2);
  EXPECT_EQ(forward(), (std::vector<std::string>{"B", "A"}));
  goTo("A");
  table.store("DATUM", d1);
  // Back on its old date, A now follows the booking already there.
  EXPECT_EQ(forward(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(backward(), (std::vector<std::string>{"B", "A"}));

  // The maintained order survives close and reopen.
  reopen();
  EXPECT_EQ(forward(), (std::vector<std::string>{"B", "A"}));

  // A rebuilt index orders equal dates by record position.
  ASSERT_TRUE(table.buildIndex("EADAT.NTX"));
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(TableTest, UnchangedDateRewriteKeepsItsPlace) {
  const Date d = ymd(2026, 5, 1);
  add(d, "A");
  add(d, "B");
  add(d, "C");
  goTo("A");
  table.store("DATUM", d);
  table.store("TEXT", "A2");
  EXPECT_EQ(forward(), (std::vector<std::string>{"A2", "B", "C"}));
}

TEST_F(TableTest, NewBookingFollowsThoseOfItsDateAndPrecedesLaterOnes) {
  add(ymd(2026, 5, 3), "LATE");
  add(ymd(2026, 5, 1), "EARLY");
  add(ymd(2026, 5, 2), "MID1");
  add(ymd(2026, 5, 2), "MID2");
  EXPECT_EQ(forward(), (std::vector<std::string>{"EARLY", "MID1", "MID2", "LATE"}));
}

// The index against a plain model: order by (key, sequence), where the
// sequence is renewed whenever a key is new or changed and is the record
// position after a rebuild.
TEST_F(TableTest, IndexMatchesASortModelUnderRandomOperations) {
  struct Rec {
    std::int32_t key;
    long seq;
    bool deleted;
  };
  std::vector<Rec> model;  // by record number - 1
  long seq = 0;
  std::mt19937 rng(20260105);
  const std::vector<Date> dates{Date{},          ymd(2025, 12, 31), ymd(2026, 1, 1),
                                ymd(2026, 1, 2), ymd(2026, 2, 28),  ymd(2026, 7, 14)};
  auto keyOf = [](Date d) { return d.empty() ? 0 : d.year() * 10000 + d.month() * 100 + d.day(); };
  auto expected = [&] {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < model.size(); ++i)
      if (!model[i].deleted) ids.push_back(i + 1);
    std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
      const Rec &x = model[a - 1], &y = model[b - 1];
      return x.key != y.key ? x.key < y.key : x.seq < y.seq;
    });
    return ids;
  };
  auto actual = [&] {
    std::vector<std::uint32_t> ids;
    for (table.goTop(); !table.eof(); table.skip())
      ids.push_back(table.recno());
    return ids;
  };
  auto rebuildModel = [&] {
    for (std::size_t i = 0; i < model.size(); ++i)
      model[i].seq = static_cast<long>(i);
    seq = static_cast<long>(model.size());
  };
  auto goToRec = [&](std::uint32_t rec) {
    table.locate([rec](const Table& t) { return t.recno() == rec; });
  };

  for (int step = 0; step < 1500; ++step) {
    int op = static_cast<int>(rng() % 100);
    std::vector<std::uint32_t> live;
    for (std::uint32_t i = 0; i < model.size(); ++i)
      if (!model[i].deleted) live.push_back(i + 1);
    if (op < 40 || live.empty()) {
      Date d = dates[rng() % dates.size()];
      table.appendBlank();
      model.push_back(Rec{0, seq++, false});
      table.store("DATUM", d);
      if (keyOf(d) != 0) model.back() = Rec{keyOf(d), seq++, false};
    } else if (op < 70) {
      std::uint32_t rec = live[rng() % live.size()];
      Date d = dates[rng() % dates.size()];
      goToRec(rec);
      ASSERT_TRUE(table.found());
      table.store("DATUM", d);
      if (keyOf(d) != model[rec - 1].key) model[rec - 1] = Rec{keyOf(d), seq++, false};
    } else if (op < 85) {
      std::uint32_t rec = live[rng() % live.size()];
      goToRec(rec);
      table.markDeleted();
      model[rec - 1].deleted = true;
    } else if (op < 90) {
      table.pack();
      std::vector<Rec> kept;
      for (const Rec& r : model)
        if (!r.deleted) kept.push_back(r);
      model = kept;
      rebuildModel();
    } else if (op < 95) {
      reopen();
    } else {
      table.sync();
    }
    if (step % 7 == 0) {
      ASSERT_EQ(actual(), expected()) << "after step " << step;
    }
  }
  EXPECT_EQ(actual(), expected());
  EXPECT_GT(table.recCount(), 20u);
}

// --- the index file ----------------------------------------------------------

class IndexFileTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    add(ymd(2026, 1, 3), "C");
    add(ymd(2026, 1, 1), "A");
    add(ymd(2026, 1, 2), "B");
    add(ymd(2026, 1, 2), "B2");
    table.close();
    good_ = readFile("EADAT.NTX");
  }
  std::string good_;
};

TEST_F(IndexFileTest, AnIndexThatDoesNotFitIsRebuilt) {
  struct Case {
    const char* what;
    std::function<void(std::string& ntx)> spoil;
  };
  const std::vector<Case> cases{
      {"garbage", [](std::string& n) { n = "not an index at all, nothing like one"; }},
      {"empty", [](std::string& n) { n.clear(); }},
      {"cut short", [](std::string& n) { n.resize(n.size() - 8); }},
      {"entry flipped", [](std::string& n) { n[n.size() - 3] ^= 0x01; }},
      {"two entries swapped",
       [](std::string& n) {
         std::string a = n.substr(32, 8), b = n.substr(40, 8);
         n.replace(32, 8, b);
         n.replace(40, 8, a);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ntx = good_;
    c.spoil(ntx);
    writeFile("EADAT.NTX", ntx);
    ASSERT_TRUE(table.open("EA.DBF"));
    ASSERT_TRUE(table.setIndex("EADAT.NTX"));
    EXPECT_EQ(forward(), (std::vector<std::string>{"A", "B", "B2", "C"}));
    table.close();
    EXPECT_EQ(readFile("EADAT.NTX"), good_);  // rebuilt and written again
  }
}

TEST_F(IndexFileTest, AnIndexOfAnotherStateOfTheTableIsRebuilt) {
  // A run that appended a booking and synced it, then died before close:
  // the table has one record more than the index file knows.
  ASSERT_TRUE(table.open("EA.DBF"));
  add(ymd(2026, 1, 1), "A2");
  table.sync();
  const std::string synced = readFile("EA.DBF");
  table.close();
  writeFile("EA.DBF", synced);
  writeFile("EADAT.NTX", good_);
  ASSERT_TRUE(table.open("EA.DBF"));
  ASSERT_TRUE(table.setIndex("EADAT.NTX"));
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "A2", "B", "B2", "C"}));
  table.close();

  // A date changed behind the index's back so that its keys no longer match.
  std::string dbf = readFile("EA.DBF");
  ASSERT_EQ(dbf.substr(bookingRecordOffset(1) + 1, 8), "20260103");  // C, record 1
  dbf.replace(bookingRecordOffset(1) + 1, 8, "20251231");
  writeFile("EA.DBF", dbf);
  ASSERT_TRUE(table.open("EA.DBF"));
  ASSERT_TRUE(table.setIndex("EADAT.NTX"));
  EXPECT_EQ(forward(), (std::vector<std::string>{"C", "A", "A2", "B", "B2"}));
}

// --- positioning -------------------------------------------------------------

TEST_F(TableTest, EmptyTableAndFilterLettingNothingThrough) {
  auto checkNothingVisible = [&] {
    table.goTop();
    EXPECT_TRUE(table.eof());
    EXPECT_TRUE(table.bof());
    EXPECT_EQ(table.recno(), 0u);
    table.goBottom();
    EXPECT_TRUE(table.eof());
    table.skip();
    EXPECT_TRUE(table.eof());
    table.skip(-1);
    EXPECT_TRUE(table.bof());
    EXPECT_TRUE(table.date("DATUM").empty());
    EXPECT_EQ(table.number("BRUTTO").value(), 0);
    EXPECT_EQ(table.text("TEXT"), std::string(20, ' '));
    table.store("BRUTTO", 5.0);  // nothing happens at the blank end
    table.markDeleted();
    EXPECT_EQ(table.number("BRUTTO").value(), 0);
    table.locate([](const Table&) { return true; });
    EXPECT_FALSE(table.found());
    EXPECT_TRUE(table.eof());
  };
  checkNothingVisible();
  EXPECT_EQ(table.recCount(), 0u);

  add(ymd(2026, 1, 1), "A", 1);
  add(ymd(2026, 1, 2), "B", 2);
  table.setFilter([](const Table& t) { return t.number("QUELLE").value() == 9; });
  checkNothingVisible();
  table.clearFilter();
  table.close();
  // The blank-end store left the records as they were.
  EXPECT_EQ(fileField(1, 30, 12), "        0.00");
  EXPECT_EQ(fileField(2, 30, 12), "        0.00");
}

TEST_F(TableTest, SkipsPastBothEndsAndTheFilterSeesCurrentValues) {
  add(ymd(2026, 1, 1), "A", 1);
  add(ymd(2026, 1, 2), "B", 2);
  add(ymd(2026, 1, 3), "C", 1);
  add(ymd(2026, 1, 4), "D", 2);
  int mip = 1;
  table.setFilter([&mip](const Table& t) { return t.number("QUELLE").value() == mip; });
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "C"}));
  mip = 2;  // the filter reads the variable when it tests a record
  EXPECT_EQ(forward(), (std::vector<std::string>{"B", "D"}));

  table.goTop();
  table.skip(-1);  // before the first: stays on it, start test true
  EXPECT_TRUE(table.bof());
  EXPECT_FALSE(table.eof());
  EXPECT_EQ(trim(table.text("TEXT")), "B");
  table.skip();
  EXPECT_FALSE(table.bof());
  EXPECT_EQ(trim(table.text("TEXT")), "D");
  table.skip();
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(table.recno(), 0u);
  table.skip();  // forward from the blank end stays there
  EXPECT_TRUE(table.eof());
  table.skip(-1);  // back from the blank end: the last visible record
  EXPECT_FALSE(table.eof());
  EXPECT_EQ(trim(table.text("TEXT")), "D");
  table.goBottom();
  EXPECT_EQ(trim(table.text("TEXT")), "D");
  table.skip(-2);
  EXPECT_TRUE(table.bof());
  EXPECT_EQ(trim(table.text("TEXT")), "B");
}

TEST_F(TableTest, LocateAndLocateDateFromTheFirstVisibleRecord) {
  const Date d1 = ymd(2026, 2, 1), d2 = ymd(2026, 2, 2), d3 = ymd(2026, 2, 3);
  add(d1, "A", 1);
  add(d2, "B", 2);
  add(d2, "C", 1);
  add(d3, "D", 1);
  table.setFilter([](const Table& t) { return t.number("QUELLE").value() == 1; });
  table.goBottom();  // locate starts at the top whatever the position
  table.locate([&](const Table& t) { return t.date("DATUM") == d2; });
  EXPECT_TRUE(table.found());
  EXPECT_EQ(trim(table.text("TEXT")), "C");  // B is not visible

  struct Case {
    Date date;
    const char* text;  // nullptr: not found
  };
  for (const Case& c : {Case{d1, "A"}, Case{d2, "C"}, Case{d3, "D"}, Case{ymd(2026, 2, 4), nullptr},
                        Case{Date{}, nullptr}}) {
    table.goBottom();
    table.locateDate(c.date);
    EXPECT_EQ(table.found(), c.text != nullptr) << c.date.stored();
    if (c.text) {
      EXPECT_EQ(trim(table.text("TEXT")), c.text);
    } else {
      EXPECT_TRUE(table.eof());
      EXPECT_EQ(table.recno(), 0u);
    }
  }
  table.locate([](const Table& t) { return trim(t.text("TEXT")) == "B"; });
  EXPECT_FALSE(table.found());
  EXPECT_TRUE(table.eof());
}

TEST_F(TableTest, AppendedRecordIsCurrentEvenWhenTheFilterHidesIt) {
  add(ymd(2026, 1, 1), "A", 1);
  table.setFilter([](const Table& t) { return t.number("QUELLE").value() == 1; });
  table.appendBlank();
  EXPECT_FALSE(table.eof());
  EXPECT_EQ(table.recno(), 2u);
  table.store("TEXT", "HIDDEN");
  EXPECT_EQ(trim(table.text("TEXT")), "HIDDEN");
  EXPECT_EQ(forward(), (std::vector<std::string>{"A"}));
}

TEST_F(TableTest, MarkedRecordStaysCurrentUntilThePositionMoves) {
  add(ymd(2026, 1, 1), "A");
  add(ymd(2026, 1, 2), "B");
  add(ymd(2026, 1, 3), "C");
  goTo("B");
  table.markDeleted();
  EXPECT_TRUE(table.deleted());
  EXPECT_EQ(trim(table.text("TEXT")), "B");
  table.skip(-1);
  EXPECT_EQ(trim(table.text("TEXT")), "A");
  table.skip();
  EXPECT_EQ(trim(table.text("TEXT")), "C");
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "C"}));
  reopen();
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(table.recCount(), 3u);
}

TEST_F(TableTest, PackRemovesMarkedRecordsRenumbersAndGoesToTheFirstVisible) {
  add(ymd(2026, 1, 2), "X1");    // 1
  add(ymd(2026, 1, 1), "A", 2);  // 2
  add(ymd(2026, 1, 2), "Y", 1);  // 3
  add(ymd(2026, 1, 1), "X2");    // 4
  add(ymd(2026, 1, 1), "B", 1);  // 5
  add(ymd(2026, 1, 3), "C", 1);  // 6
  for (const char* t : {"X1", "X2"}) {
    goTo(t);
    table.markDeleted();
  }
  table.setFilter([](const Table& t) { return t.number("QUELLE").value() == 1; });
  table.pack();
  EXPECT_EQ(table.recCount(), 4u);
  EXPECT_EQ(trim(table.text("TEXT")), "B");  // first visible in date order
  table.clearFilter();
  std::vector<std::pair<std::uint32_t, std::string>> got;
  for (table.goTop(); !table.eof(); table.skip())
    got.emplace_back(table.recno(), trim(table.text("TEXT")));
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::string>>{
                     {1, "A"}, {3, "B"}, {2, "Y"}, {4, "C"}}));
  table.close();
  EXPECT_EQ(fs::file_size("EA.DBF"), kBookingHeaderBytes + 4 * kBookingRecordBytes + 1);
  ASSERT_TRUE(table.open("EA.DBF"));
  ASSERT_TRUE(table.setIndex("EADAT.NTX"));
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "B", "Y", "C"}));
  for (const auto& e : fs::directory_iterator(".")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(TableTest, HeaderCountDateAndEndMarkAfterCloseAndAfterGrowthAtSync) {
  where = Where{"T", 1};
  add(ymd(2026, 1, 1), "A");
  table.sync();
  std::string bytes = readFile("EA.DBF");
  ASSERT_EQ(bytes.size(), kBookingHeaderBytes + kBookingRecordBytes + 1);
  EXPECT_EQ(bytes[4], 1);  // count
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(bytes[1], 26);  // 2026-12-22, the scripted clock's today
  EXPECT_EQ(bytes[2], 12);
  EXPECT_EQ(bytes[3], 22);
  add(ymd(2026, 1, 2), "B");
  table.close();
  bytes = readFile("EA.DBF");
  EXPECT_EQ(bytes.size(), kBookingHeaderBytes + 2 * kBookingRecordBytes + 1);
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes.back(), 0x1A);
}

// --- failures ------------------------------------------------------------------

TEST_F(TableTest, OperationsWithoutAnOpenTableEndTheProgram) {
  table.close();
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* text;
  };
  const std::vector<Case> cases{
      {"go top", [&] { table.goTop(); }, "database required"},
      {"skip", [&] { table.skip(); }, "database required"},
      {"append", [&] { table.appendBlank(); }, "database required"},
      {"store", [&] { table.store("BRUTTO", 1.0); }, "database required"},
      {"pack", [&] { table.pack(); }, "database required"},
      {"read", [&] { (void)table.number("BRUTTO"); }, "undefined identifier BRUTTO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.op();
      ADD_FAILURE() << "went on without a table";
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.status, 1);
      EXPECT_NE(handlers.lastLine().find(c.text), std::string::npos) << handlers.lastLine();
    }
  }
}

TEST_F(TableTest, AFieldTheTableLacksIsAnUndefinedNameOnFirstUse) {
  table.close();
  std::vector<FieldDef> without = testFields();
  without.erase(without.begin() + 4);  // NETTO
  ASSERT_TRUE(table.create("EA.DBF", without));
  ASSERT_TRUE(table.buildIndex("EADAT.NTX"));
  add(ymd(2026, 1, 1), "A");
  EXPECT_FALSE(table.hasField("NETTO"));
  where = Where{"EIN", 42};
  try {
    table.store("NETTO", 1.0);
    FAIL();
  } catch (const ProgramEnd&) {
    EXPECT_EQ(handlers.lastLine(), "Proc EIN line 42, undefined identifier NETTO");
  }
  EXPECT_THROW((void)table.number("netto"), ProgramEnd);
  EXPECT_EQ(handlers.lastLine(), "Proc EIN line 42, undefined identifier NETTO");
}

TEST_F(TableTest, StoringAValueOfAnotherTypeIsATypeMismatch) {
  add(ymd(2026, 1, 1), "A");
  EXPECT_THROW(table.store("TEXT", 1.0), ProgramEnd);
  EXPECT_NE(handlers.lastLine().find("type mismatch"), std::string::npos);
  EXPECT_THROW(table.store("DATUM", std::string_view("20260101")), ProgramEnd);
}

// --- other processes -------------------------------------------------------------

TEST_F(TableTest, ASecondProcessCannotOpenTheTableTheFirstHolds) {
  add(ymd(2026, 1, 1), "A");
  table.sync();
  const std::string before = readFile("EA.DBF");
  const std::string ntxBefore = readFile("EADAT.NTX");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    StorageContext second;
    bool opened;
    {
      Table other(second.environment());
      opened = other.open("EA.DBF");
    }
    ::_exit(opened ? 1 : 0);
  }
  EXPECT_EQ(waitChild(pid), 0) << "the second process opened the table";
  EXPECT_EQ(readFile("EA.DBF"), before);
  EXPECT_EQ(readFile("EADAT.NTX"), ntxBefore);
  // Once the first one has let go, it can be opened.
  table.close();
  Table other(environment());
  EXPECT_TRUE(other.open("EA.DBF"));
}

// Fails the Nth write, truncate, sync, rename or creation during "append a
// booking and write it back, then close", for every N until no fault fires.
TEST_F(TableTest, AFailedWriteIsANamedErrorAndTheFileStillOpens) {
  add(ymd(2026, 1, 1), "OLD", 1, 10);
  table.close();
  const std::string baseDbf = readFile("EA.DBF");
  const std::string baseNtx = readFile("EADAT.NTX");
  bool completed = false;
  for (long n = 1; n < 100 && !completed; ++n) {
    SCOPED_TRACE("failing mutation " + std::to_string(n));
    writeFile("EA.DBF", baseDbf);
    writeFile("EADAT.NTX", baseNtx);
    FailingFileSystem failing(io::realFileSystem(), n, ENOSPC);
    std::string afterFailure;
    {
      Table t(environment(), failing);
      try {
        ASSERT_TRUE(t.open("EA.DBF"));
        ASSERT_TRUE(t.setIndex("EADAT.NTX"));
        add(t, ymd(2026, 2, 1), "NEW", 2, 20);
        t.sync();
        t.goTop();
        t.close();
        completed = !failing.fired();
      } catch (const ProgramEnd& e) {
        ASSERT_TRUE(failing.fired()) << e.line;
        EXPECT_NE(e.line.find("disk full"), std::string::npos) << e.line;
        afterFailure = readFile("EA.DBF");
        // Sticky: nothing more is written after a failed write.
        EXPECT_THROW(t.appendBlank(), ProgramEnd);
        EXPECT_THROW(t.store("TEXT", std::string_view("X")), ProgramEnd);
      }
    }
    if (!afterFailure.empty()) {
      // Only the tidy-up at close follows a failure: the file cut back to the
      // records its header counts, then the end mark.
      const std::string now = readFile("EA.DBF");
      auto le = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
          v = v * 256 + static_cast<unsigned char>(now[at + i]);
        return v;
      };
      ASSERT_GE(now.size(), 12u);
      EXPECT_EQ(now.size(), le(8, 2) + std::size_t(le(4, 4)) * le(10, 2) + 1);
      EXPECT_EQ(now.back(), '\x1A');
      EXPECT_EQ(now.substr(0, now.size() - 1), afterFailure.substr(0, now.size() - 1))
          << "records written after the failure";
    }
    // Whatever happened, the table opens, holds the old booking and either
    // all of the new one or none of it.
    Table check(environment());
    ASSERT_TRUE(check.open("EA.DBF"));
    ASSERT_TRUE(check.setIndex("EADAT.NTX"));
    ASSERT_GE(check.recCount(), 1u);
    ASSERT_LE(check.recCount(), 2u);
    EXPECT_EQ(forward(check).front(), "OLD");
    if (check.recCount() == 2) {
      EXPECT_EQ(forward(check), (std::vector<std::string>{"OLD", "NEW"}));
      check.goBottom();
      EXPECT_EQ(check.number("BRUTTO").value(), 20);
      EXPECT_EQ(check.number("QUELLE").value(), 2);
    }
    if (completed) {
      EXPECT_EQ(check.recCount(), 2u);
    }
  }
  EXPECT_TRUE(completed) << "the fault loop never ran without a fault";
}

TEST_F(TableTest, AFailedReorganisationLeavesTheOldTable) {
  add(ymd(2026, 1, 1), "A");
  add(ymd(2026, 1, 2), "B");
  goTo("A");
  table.markDeleted();
  table.close();
  const std::string before = readFile("EA.DBF");
  for (long n = 1; n <= 4; ++n) {  // create, write, sync, rename of the new file
    SCOPED_TRACE(n);
    FailingFileSystem failing(io::realFileSystem(), n, EIO);
    {
      Table t(environment(), failing);
      ASSERT_TRUE(t.open("EA.DBF"));
      ASSERT_TRUE(t.setIndex("EADAT.NTX"));
      try {
        t.pack();
        ADD_FAILURE() << "no failure";
      } catch (const ProgramEnd& e) {
        EXPECT_NE(e.line.find(" error"), std::string::npos) << e.line;
      }
    }
    EXPECT_EQ(readFile("EA.DBF"), before);
    for (const auto& e : fs::directory_iterator(".")) {
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
}

}  // namespace
}  // namespace tavo3::test
