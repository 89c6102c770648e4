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
#include "support/table_context.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

// The order and widths fix the byte positions the tests read from the file. After the one-byte
// deletion mark, DATUM is at 1, QUELLE at 9, TEXT at 10 and BRUTTO at 30. Inserting or resizing a
// field ahead of these breaks the fileField checks.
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

// Text fields come back padded to their full 20 characters, so the tests cut the trailing blanks
// before comparing. Leading blanks stay.
std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

class TableTest : public IndexedTableFixture {
 protected:
  TableTest() : IndexedTableFixture(testFields()) {}

  // Texts of the visible records in order, going forward from the top.
  std::vector<std::string> forward(Table& t) {
    // The walk obeys the filter in force and leaves the table at its blank end, so a test that
    // needs a current record must position again afterwards.
    std::vector<std::string> out;
    for (must(t.goTop()); !t.eof(); must(t.skip()))
      out.push_back(trim(must(t.text("TEXT"))));
    return out;
  }
  std::vector<std::string> forward() { return forward(table); }
  std::vector<std::string> backward() {
    std::vector<std::string> out;
    // Stepping back from the first record stays on it and sets bof, so bof has to end the loop or
    // the first text would be added again and again. The eof test covers a table with nothing
    // visible. Inserting at the front gives the same order as forward().
    for (must(table.goBottom()); !table.bof() && !table.eof(); must(table.skip(-1)))
      out.insert(out.begin(), trim(must(table.text("TEXT"))));
    return out;
  }
  // Positions by text through locate, so a record hidden by the filter or marked deleted cannot be
  // reached this way. The assertion leaves only this helper on failure; the calling test goes on.
  void goTo(const std::string& text) {
    must(table.locate([&](const Table& t) { return trim(must(t.text("TEXT"))) == text; }));
    ASSERT_TRUE(table.found()) << text;
  }
  // Reads table and index back from their files. The index is attached again after the open, since
  // the date order of the walks depends on it.
  void reopen() {
    must(table.close());
    ASSERT_TRUE(table.open("EA.DBF").ok());
    ASSERT_TRUE(table.setIndex("EADAT.NTX").ok());
  }
  // The stored bytes of a field of record `recno`, read from the file.
  std::string fileField(std::uint32_t recno, std::size_t offset, std::size_t width) {
    // The offset counts from the start of the record, where the deletion mark is byte 0. This sees
    // the file and not the table's memory, so callers close the table first.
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

// The record is synced with its blank amount first, so the overflow case has a known earlier text,
// "0.00", that must still be there after the refused store.
TEST_P(StoredNumberTest, BruttoHoldsTheExactTextOrReportsOverflow) {
  const StoreCase c = GetParam();
  add(ymd(2026, 1, 5), "X");
  must(table.sync());
  if (c.stored) {
    must(table.store("BRUTTO", c.value));
    must(table.close());
    EXPECT_EQ(fileField(1, 30, 12), c.stored);
    return;
  }
  const Failure overflow = table.store("BRUTTO", c.value);
  EXPECT_EQ(overflow.kind, Failure::Kind::Database) << "no overflow reported";
  EXPECT_EQ(overflow.info, "field numeric overflow");
  must(table.close());
  EXPECT_EQ(fileField(1, 30, 12), "        0.00");  // what was there before
}

// BRUTTO is 12 wide with two decimals. 999999999.99 fills it exactly, and so does -99999999.99,
// because the sign takes a place. One step further, 1000000000.00 and -100000000.00 need 13
// characters and overflow. 2.01 / 1.2 is about 1.675 and must round up to 1.68, and -0.001 must
// become zero without a minus sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredNumberTest,
    ::testing::Values(StoreCase{114 / 1.14, "      100.00"}, StoreCase{2.01 / 1.2, "        1.68"},
                      StoreCase{-0.001, "        0.00"}, StoreCase{-114, "     -114.00"},
                      StoreCase{0.5, "        0.50"}, StoreCase{999999999.99, "999999999.99"},
                      StoreCase{-99999999.99, "-99999999.99"}, StoreCase{1000000000, nullptr},
                      StoreCase{-100000000, nullptr}));

TEST_F(TableTest, FieldsRoundTripAndBlankFieldsReadEmpty) {
  // add leaves the new record current, so the store of MWST that follows goes into the same
  // booking.
  add(ymd(2026, 3, 1), "MIETE", 4, -250.5);
  must(table.store("MWST", 2.0));
  must(table.appendBlank());  // left blank
  reopen();
  must(table.goTop());  // the blank one: empty date sorts first
  EXPECT_TRUE(must(table.date("DATUM")).empty());
  EXPECT_EQ(must(table.number("BRUTTO")).value(), 0);
  EXPECT_EQ(must(table.text("TEXT")), std::string(20, ' '));
  must(table.skip());
  EXPECT_EQ(must(table.date("datum")), ymd(2026, 3, 1));  // names without regard to case
  EXPECT_EQ(must(table.number("QUELLE")).value(), 4);
  EXPECT_EQ(must(table.number("BRUTTO")).value(), -250.5);
  EXPECT_EQ(must(table.number("BRUTTO")).width(), 12);
  EXPECT_EQ(must(table.number("BRUTTO")).decimals(), 2);
  EXPECT_EQ(must(table.number("MWST")).value(), 2);
  EXPECT_EQ(trim(must(table.text("TEXT"))), "MIETE");
  int f = table.fieldIndex("brutto");
  // Field numbers count from 0: DATUM, QUELLE and TEXT come before BRUTTO, which makes it 3.
  ASSERT_EQ(f, 3);
  EXPECT_EQ(must(table.numberAt(f)).value(), -250.5);
}

TEST_F(TableTest, TextIsPaddedAndCutToTheFieldWidth) {
  add(ymd(2026, 3, 1), "A VERY LONG TEXT THAT DOES NOT FIT");
  must(table.close());
  EXPECT_EQ(fileField(1, 10, 20), "A VERY LONG TEXT THA");
  EXPECT_EQ(fileField(1, 1, 8), "20260301");
}

// --- index order -----------------------------------------------------------

TEST_F(TableTest, SameDateKeepsEntryOrderAndAChangedDateGoesLast) {
  // Among equal dates the index keeps the order in which the records got that date, not their
  // record numbers. A leaves d1 and comes back, so it stands behind B although its record number
  // is lower. Only a rebuild goes back to record order.
  const Date d1 = ymd(2026, 5, 1), d2 = ymd(2026, 5, 2);
  add(d1, "A");
  add(d1, "B");
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "B"}));

  goTo("A");
  must(table.store("DATUM", d2));
  EXPECT_EQ(forward(), (std::vector<std::string>{"B", "A"}));
  goTo("A");
  must(table.store("DATUM", d1));
  // Back on its old date, A now follows the booking already there.
  EXPECT_EQ(forward(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(backward(), (std::vector<std::string>{"B", "A"}));

  // The maintained order survives close and reopen.
  reopen();
  EXPECT_EQ(forward(), (std::vector<std::string>{"B", "A"}));

  // A rebuilt index orders equal dates by record position.
  ASSERT_TRUE(table.buildIndex("EADAT.NTX").ok());
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "B"}));
}

// Storing the date a record already has must not take its key out and enter it again. If it did,
// the record would go behind C and the walk would give B, C, A2.
TEST_F(TableTest, UnchangedDateRewriteKeepsItsPlace) {
  const Date d = ymd(2026, 5, 1);
  add(d, "A");
  add(d, "B");
  add(d, "C");
  goTo("A");
  must(table.store("DATUM", d));
  must(table.store("TEXT", "A2"));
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
  // What the model knows of one record. Its place in the vector stands for the record number, so
  // deleted records stay in until a pack renumbers the table.
  struct Rec {
    // The date as year, month and day in one number, 2026-02-28 being 20260228. An empty date is 0
    // and so sorts before the real ones.
    std::int32_t key;
    // Decides between equal keys: the lower one got its key earlier.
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
    // No two records share a sequence number, so the order is complete and it does not matter that
    // std::sort is not stable.
    std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
      const Rec &x = model[a - 1], &y = model[b - 1];
      return x.key != y.key ? x.key < y.key : x.seq < y.seq;
    });
    return ids;
  };
  auto actual = [&] {
    std::vector<std::uint32_t> ids;
    for (must(table.goTop()); !table.eof(); must(table.skip()))
      ids.push_back(table.recno());
    return ids;
  };
  // A rebuilt index orders equal dates by record number, so the sequences start over from the
  // positions. The counter goes on behind them: with three records left they get 0, 1 and 2, and
  // the next change gets 3, which puts it last among its date.
  auto rebuildModel = [&] {
    for (std::size_t i = 0; i < model.size(); ++i)
      model[i].seq = static_cast<long>(i);
    seq = static_cast<long>(model.size());
  };
  auto goToRec = [&](std::uint32_t rec) {
    must(table.locate([rec](const Table& t) { return t.recno() == rec; }));
  };

  for (int step = 0; step < 1500; ++step) {
    int op = static_cast<int>(rng() % 100);
    // Collected anew at each step, because deletions and packs change which record numbers can be
    // picked.
    std::vector<std::uint32_t> live;
    for (std::uint32_t i = 0; i < model.size(); ++i)
      if (!model[i].deleted) live.push_back(i + 1);
    // With no live record left the step has to append, since the branches below that pick a record
    // take a remainder by live.size(), which must not be 0.
    if (op < 40 || live.empty()) {
      Date d = dates[rng() % dates.size()];
      must(table.appendBlank());
      // appendBlank enters the record under the empty date at once, so it takes a sequence number
      // before the date is stored.
      model.push_back(Rec{0, seq++, false});
      must(table.store("DATUM", d));
      // A real date moves the key and takes a second number. Storing an empty date into the blank
      // record changes nothing, so it keeps the first one.
      if (keyOf(d) != 0) model.back() = Rec{keyOf(d), seq++, false};
    } else if (op < 70) {
      std::uint32_t rec = live[rng() % live.size()];
      Date d = dates[rng() % dates.size()];
      goToRec(rec);
      ASSERT_TRUE(table.found());
      must(table.store("DATUM", d));
      // The same rule for an existing record: only a different key renews the sequence, a
      // rewritten equal date keeps its place.
      if (keyOf(d) != model[rec - 1].key) model[rec - 1] = Rec{keyOf(d), seq++, false};
    } else if (op < 85) {
      std::uint32_t rec = live[rng() % live.size()];
      goToRec(rec);
      must(table.markDeleted());
      model[rec - 1].deleted = true;
    } else if (op < 90) {
      must(table.pack());
      // Dropping the marked records moves the later ones up in the vector, just as pack renumbers
      // them in the table. The sequences must be renewed after that, from the new positions.
      std::vector<Rec> kept;
      for (const Rec& r : model)
        if (!r.deleted) kept.push_back(r);
      model = kept;
      rebuildModel();
    } else if (op < 95) {
      // The model is left alone here: closing and opening must keep the order of equal dates,
      // unlike a rebuild.
      reopen();
    } else {
      must(table.sync());
    }
    // Comparing walks the whole table and moves the position. That does no harm, because each
    // operation that needs a record finds it first.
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
  // The records are C, A, B, B2 by number and A, B, B2, C by date, so a walk that ignored the
  // index would show. The close comes before the read so that the index file is complete.
  void SetUp() override {
    TableTest::SetUp();
    add(ymd(2026, 1, 3), "C");
    add(ymd(2026, 1, 1), "A");
    add(ymd(2026, 1, 2), "B");
    add(ymd(2026, 1, 2), "B2");
    must(table.close());
    good_ = readFile("EADAT.NTX");
  }
  // The bytes of the intact index file, from which each damaged copy starts and to which a rebuild
  // must return.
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
         // The entries start at byte 32 and are 8 bytes long. Swapping the first two leaves the
         // length and the entries themselves intact, only B now stands before A, so the damage
         // shows in the order alone.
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
    // Open and setIndex both succeed: a damaged index is made again from the table and is not
    // reported as an error.
    ASSERT_TRUE(table.open("EA.DBF").ok());
    ASSERT_TRUE(table.setIndex("EADAT.NTX").ok());
    EXPECT_EQ(forward(), (std::vector<std::string>{"A", "B", "B2", "C"}));
    must(table.close());
    // Comparing whole files works because the equal dates, B and B2, were entered in record order,
    // which is also the order a rebuild gives them.
    EXPECT_EQ(readFile("EADAT.NTX"), good_);  // rebuilt and written again
  }
}

TEST_F(IndexFileTest, AnIndexOfAnotherStateOfTheTableIsRebuilt) {
  // A run that appended a booking and synced it, then died before close:
  // the table has one record more than the index file knows.
  ASSERT_TRUE(table.open("EA.DBF").ok());
  add(ymd(2026, 1, 1), "A2");
  must(table.sync());
  // Keeps the table as the sync left it. The close that follows writes table and index in order,
  // so both files are then put back: the table with five records, the index that knows four.
  const std::string synced = readFile("EA.DBF");
  must(table.close());
  writeFile("EA.DBF", synced);
  writeFile("EADAT.NTX", good_);
  ASSERT_TRUE(table.open("EA.DBF").ok());
  ASSERT_TRUE(table.setIndex("EADAT.NTX").ok());
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "A2", "B", "B2", "C"}));
  must(table.close());

  // A date changed behind the index's back so that its keys no longer match.
  std::string dbf = readFile("EA.DBF");
  ASSERT_EQ(dbf.substr(bookingRecordOffset(1) + 1, 8), "20260103");  // C, record 1
  // The number of records stays the same this time, so a count cannot give the mismatch away. The
  // index still has C under 20260103 while the record says 20251231, and after the rebuild C comes
  // first.
  dbf.replace(bookingRecordOffset(1) + 1, 8, "20251231");
  writeFile("EA.DBF", dbf);
  ASSERT_TRUE(table.open("EA.DBF").ok());
  ASSERT_TRUE(table.setIndex("EADAT.NTX").ok());
  EXPECT_EQ(forward(), (std::vector<std::string>{"C", "A", "A2", "B", "B2"}));
}

// --- positioning -------------------------------------------------------------

TEST_F(TableTest, EmptyTableAndFilterLettingNothingThrough) {
  // Run twice, on a table without records and on one whose filter matches none. Both must look the
  // same to a caller: the blank end, record number 0, empty values when read, and no failure from
  // moving, storing or marking.
  auto checkNothingVisible = [&] {
    must(table.goTop());
    EXPECT_TRUE(table.eof());
    EXPECT_TRUE(table.bof());
    EXPECT_EQ(table.recno(), 0u);
    must(table.goBottom());
    EXPECT_TRUE(table.eof());
    must(table.skip());
    EXPECT_TRUE(table.eof());
    must(table.skip(-1));
    EXPECT_TRUE(table.bof());
    EXPECT_TRUE(must(table.date("DATUM")).empty());
    EXPECT_EQ(must(table.number("BRUTTO")).value(), 0);
    EXPECT_EQ(must(table.text("TEXT")), std::string(20, ' '));
    must(table.store("BRUTTO", 5.0));  // nothing happens at the blank end
    must(table.markDeleted());
    EXPECT_EQ(must(table.number("BRUTTO")).value(), 0);
    must(table.locate([](const Table&) { return true; }));
    EXPECT_FALSE(table.found());
    EXPECT_TRUE(table.eof());
  };
  checkNothingVisible();
  EXPECT_EQ(table.recCount(), 0u);

  add(ymd(2026, 1, 1), "A", 1);
  add(ymd(2026, 1, 2), "B", 2);
  // The bookings have sources 1 and 2, so 9 hides both of them.
  must(table.setFilter([](const Table& t) { return must(t.number("QUELLE")).value() == 9; }));
  checkNothingVisible();
  must(table.clearFilter());
  must(table.close());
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
  must(table.setFilter([&mip](const Table& t) { return must(t.number("QUELLE")).value() == mip; }));
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "C"}));
  mip = 2;  // the filter reads the variable when it tests a record
  EXPECT_EQ(forward(), (std::vector<std::string>{"B", "D"}));

  must(table.goTop());
  must(table.skip(-1));  // before the first: stays on it, start test true
  EXPECT_TRUE(table.bof());
  EXPECT_FALSE(table.eof());
  EXPECT_EQ(trim(must(table.text("TEXT"))), "B");
  must(table.skip());
  EXPECT_FALSE(table.bof());
  EXPECT_EQ(trim(must(table.text("TEXT"))), "D");
  must(table.skip());
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(table.recno(), 0u);
  must(table.skip());  // forward from the blank end stays there
  EXPECT_TRUE(table.eof());
  must(table.skip(-1));  // back from the blank end: the last visible record
  EXPECT_FALSE(table.eof());
  EXPECT_EQ(trim(must(table.text("TEXT"))), "D");
  must(table.goBottom());
  EXPECT_EQ(trim(must(table.text("TEXT"))), "D");
  // The first step back goes from D to B, the second finds nothing before it. The position stays
  // on B with bof set, as after a single step too far.
  must(table.skip(-2));
  EXPECT_TRUE(table.bof());
  EXPECT_EQ(trim(must(table.text("TEXT"))), "B");
}

TEST_F(TableTest, LocateAndLocateDateFromTheFirstVisibleRecord) {
  // Source 1 has A, C and D. B shares the date of C and comes before it in the index, so a search
  // that stopped on the first key of that date would land on a hidden record.
  const Date d1 = ymd(2026, 2, 1), d2 = ymd(2026, 2, 2), d3 = ymd(2026, 2, 3);
  add(d1, "A", 1);
  add(d2, "B", 2);
  add(d2, "C", 1);
  add(d3, "D", 1);
  must(table.setFilter([](const Table& t) { return must(t.number("QUELLE")).value() == 1; }));
  must(table.goBottom());  // locate starts at the top whatever the position
  must(table.locate([&](const Table& t) { return must(t.date("DATUM")) == d2; }));
  EXPECT_TRUE(table.found());
  EXPECT_EQ(trim(must(table.text("TEXT"))), "C");  // B is not visible

  struct Case {
    Date date;
    const char* text;  // nullptr: not found
  };
  // The last two have no visible record: a day after the last booking, and the empty date. Both
  // must end at the blank end and not on a neighbouring date.
  for (const Case& c : {Case{d1, "A"}, Case{d2, "C"}, Case{d3, "D"}, Case{ymd(2026, 2, 4), nullptr},
                        Case{Date{}, nullptr}}) {
    // Starting from the bottom each time shows that the search does not depend on where the last
    // one stopped.
    must(table.goBottom());
    must(table.locateDate(c.date));
    EXPECT_EQ(table.found(), c.text != nullptr) << c.date.stored();
    if (c.text) {
      EXPECT_EQ(trim(must(table.text("TEXT"))), c.text);
    } else {
      EXPECT_TRUE(table.eof());
      EXPECT_EQ(table.recno(), 0u);
    }
  }
  // B exists but the filter hides it, so locate must miss it as well.
  must(table.locate([](const Table& t) { return trim(must(t.text("TEXT"))) == "B"; }));
  EXPECT_FALSE(table.found());
  EXPECT_TRUE(table.eof());
}

TEST_F(TableTest, AppendedRecordIsCurrentEvenWhenTheFilterHidesIt) {
  add(ymd(2026, 1, 1), "A", 1);
  must(table.setFilter([](const Table& t) { return must(t.number("QUELLE")).value() == 1; }));
  // The blank record has source 0 and fails the filter. It must be current all the same, since the
  // stores that fill in a new booking go to the current record. The next walk leaves it out.
  must(table.appendBlank());
  EXPECT_FALSE(table.eof());
  EXPECT_EQ(table.recno(), 2u);
  must(table.store("TEXT", "HIDDEN"));
  EXPECT_EQ(trim(must(table.text("TEXT"))), "HIDDEN");
  EXPECT_EQ(forward(), (std::vector<std::string>{"A"}));
}

TEST_F(TableTest, MarkedRecordStaysCurrentUntilThePositionMoves) {
  add(ymd(2026, 1, 1), "A");
  add(ymd(2026, 1, 2), "B");
  add(ymd(2026, 1, 3), "C");
  goTo("B");
  must(table.markDeleted());
  EXPECT_TRUE(table.deleted());
  EXPECT_EQ(trim(must(table.text("TEXT"))), "B");
  // B is marked but still the starting point, so a step back gives A. The step forward from there
  // passes over B to C.
  must(table.skip(-1));
  EXPECT_EQ(trim(must(table.text("TEXT"))), "A");
  must(table.skip());
  EXPECT_EQ(trim(must(table.text("TEXT"))), "C");
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "C"}));
  reopen();
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "C"}));
  // Marked records still count; only pack takes them out.
  EXPECT_EQ(table.recCount(), 3u);
}

// Records 1 and 4 go, so 2, 3, 5 and 6 become 1, 2, 3 and 4, that is A, Y, B and C. In date order
// this reads 1 A, 3 B, 2 Y, 4 C. A and B share a date and follow their record numbers.
TEST_F(TableTest, PackRemovesMarkedRecordsRenumbersAndGoesToTheFirstVisible) {
  add(ymd(2026, 1, 2), "X1");    // 1
  add(ymd(2026, 1, 1), "A", 2);  // 2
  add(ymd(2026, 1, 2), "Y", 1);  // 3
  add(ymd(2026, 1, 1), "X2");    // 4
  add(ymd(2026, 1, 1), "B", 1);  // 5
  add(ymd(2026, 1, 3), "C", 1);  // 6
  for (const char* t : {"X1", "X2"}) {
    goTo(t);
    must(table.markDeleted());
  }
  // The filter hides A, the first by date, so the position after the pack shows that pack obeys
  // the filter and does not simply go to the first record.
  must(table.setFilter([](const Table& t) { return must(t.number("QUELLE")).value() == 1; }));
  must(table.pack());
  EXPECT_EQ(table.recCount(), 4u);
  EXPECT_EQ(trim(must(table.text("TEXT"))), "B");  // first visible in date order
  must(table.clearFilter());
  std::vector<std::pair<std::uint32_t, std::string>> got;
  for (must(table.goTop()); !table.eof(); must(table.skip()))
    got.emplace_back(table.recno(), trim(must(table.text("TEXT"))));
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::string>>{
                     {1, "A"}, {3, "B"}, {2, "Y"}, {4, "C"}}));
  must(table.close());
  // Header, four records and the single end mark: the space of the two removed records is gone
  // from the file.
  EXPECT_EQ(fs::file_size("EA.DBF"), kBookingHeaderBytes + 4 * kBookingRecordBytes + 1);
  ASSERT_TRUE(table.open("EA.DBF").ok());
  ASSERT_TRUE(table.setIndex("EADAT.NTX").ok());
  EXPECT_EQ(forward(), (std::vector<std::string>{"A", "B", "Y", "C"}));
  // The new table is written to a file of its own first; it must not stay behind under its
  // temporary name.
  for (const auto& e : fs::directory_iterator(".")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(TableTest, HeaderCountDateAndEndMarkAfterCloseAndAfterGrowthAtSync) {
  add(ymd(2026, 1, 1), "A");
  // A sync alone must leave a complete file, with count, date and end mark, because a run may die
  // before it closes the table.
  must(table.sync());
  std::string bytes = readFile("EA.DBF");
  ASSERT_EQ(bytes.size(), kBookingHeaderBytes + kBookingRecordBytes + 1);
  EXPECT_EQ(bytes[4], 1);  // count
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(bytes[1], 26);  // 2026-12-22, the scripted clock's today
  EXPECT_EQ(bytes[2], 12);
  EXPECT_EQ(bytes[3], 22);
  add(ymd(2026, 1, 2), "B");
  must(table.close());
  bytes = readFile("EA.DBF");
  EXPECT_EQ(bytes.size(), kBookingHeaderBytes + 2 * kBookingRecordBytes + 1);
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes.back(), 0x1A);
}

// --- failures ------------------------------------------------------------------

TEST_F(TableTest, OperationsWithoutAnOpenTableFail) {
  must(table.close());
  struct Case {
    const char* what;
    // Returns the failure as a value, so moves, stores and reads go through the same check. A read
    // returns a result, from which the failure is taken.
    std::function<Failure()> op;
    Failure::Kind kind;
    const char* text;
  };
  // The commands report the missing table. A read by field name fails differently: with no table
  // open nothing defines the name, so it is an undefined identifier.
  const std::vector<Case> cases{
      {"go top", [&] { return table.goTop(); }, Failure::Kind::Database, "database required"},
      {"skip", [&] { return table.skip(); }, Failure::Kind::Database, "database required"},
      {"append", [&] { return table.appendBlank(); }, Failure::Kind::Database, "database required"},
      {"store", [&] { return table.store("BRUTTO", 1.0); }, Failure::Kind::Database,
       "database required"},
      {"pack", [&] { return table.pack(); }, Failure::Kind::Database, "database required"},
      {"read", [&] { return table.number("BRUTTO").failure(); }, Failure::Kind::Undefined,
       "undefined identifier BRUTTO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Failure f = c.op();
    EXPECT_EQ(f.kind, c.kind) << "went on without a table";
    EXPECT_EQ(failureText(f), c.text);
  }
}

TEST_F(TableTest, AFieldTheTableLacksIsAnUndefinedNameOnFirstUse) {
  must(table.close());
  std::vector<FieldDef> without = testFields();
  // Index 4 is NETTO. Table and index are created anew without it, and opening such a table is no
  // error; only the first use of the field is.
  without.erase(without.begin() + 4);  // NETTO
  ASSERT_TRUE(table.create("EA.DBF", without).ok());
  ASSERT_TRUE(table.buildIndex("EADAT.NTX").ok());
  add(ymd(2026, 1, 1), "A");
  EXPECT_FALSE(table.hasField("NETTO"));
  const Failure stored = table.store("NETTO", 1.0);
  EXPECT_EQ(stored.kind, Failure::Kind::Undefined);
  EXPECT_EQ(failureText(stored), "undefined identifier NETTO");
  const Failure read = table.number("netto").failure();
  EXPECT_EQ(read.kind, Failure::Kind::Undefined);
  EXPECT_EQ(failureText(read), "undefined identifier NETTO");  // the name as the table has it
}

TEST_F(TableTest, StoringAValueOfAnotherTypeIsATypeMismatch) {
  add(ymd(2026, 1, 1), "A");
  // Both stores run while the list is built, before the first check. The second passes a
  // well-formed date as text, which must be refused and not converted.
  for (const Failure& f :
       {table.store("TEXT", 1.0), table.store("DATUM", std::string_view("20260101"))}) {
    EXPECT_EQ(f.kind, Failure::Kind::Misc);
    EXPECT_EQ(f.info, "type mismatch");
  }
}

// --- other processes -------------------------------------------------------------

TEST_F(TableTest, ASecondProcessCannotOpenTheTableTheFirstHolds) {
  add(ymd(2026, 1, 1), "A");
  must(table.sync());
  // Taken after the sync, so that a later difference can only come from the second process.
  const std::string before = readFile("EA.DBF");
  const std::string ntxBefore = readFile("EADAT.NTX");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child tells its result by exit code alone, 0 meaning the open was refused. It leaves
  // through _exit, which runs no destructors, so its copy of the fixture's table cannot close and
  // write the files the parent still holds.
  if (pid == 0) {
    bool opened;
    {
      Table other(testClock());
      opened = other.open("EA.DBF").ok();
    }
    ::_exit(opened ? 1 : 0);
  }
  EXPECT_EQ(waitChild(pid), 0) << "the second process opened the table";
  EXPECT_EQ(readFile("EA.DBF"), before);
  EXPECT_EQ(readFile("EADAT.NTX"), ntxBefore);
  // Once the first one has let go, it can be opened.
  must(table.close());
  Table other(testClock());
  EXPECT_TRUE(other.open("EA.DBF").ok());
}

// Fails the Nth write, truncate, sync, rename or creation during "append a
// booking and write it back, then close", for every N until no fault fires.
TEST_F(TableTest, AFailedWriteIsANamedErrorAndTheFileStillOpens) {
  add(ymd(2026, 1, 1), "OLD", 1, 10);
  must(table.close());
  const std::string baseDbf = readFile("EA.DBF");
  const std::string baseNtx = readFile("EADAT.NTX");
  bool completed = false;
  // Each round fails one later operation. The loop ends with the first round in which no fault
  // fired, as every operation has then had its turn; the limit of 100 only keeps it from running
  // on.
  for (long n = 1; n < 100 && !completed; ++n) {
    SCOPED_TRACE("failing mutation " + std::to_string(n));
    // Both files go back to the state with one booking, so a round does not build on what the last
    // one left.
    writeFile("EA.DBF", baseDbf);
    writeFile("EADAT.NTX", baseNtx);
    FailingFileSystem failing(io::realFileSystem(), n, ENOSPC);
    std::string afterFailure;
    {
      // Lives in its own block so that its tidy-up on destruction is over before the files are
      // looked at.
      Table t(testClock(), failing);
      ASSERT_TRUE(t.open("EA.DBF").ok());
      ASSERT_TRUE(t.setIndex("EADAT.NTX").ok());
      const std::vector<std::function<Failure()>> steps{
          [&] { return t.appendBlank(); },
          [&] { return t.store("DATUM", ymd(2026, 2, 1)); },
          [&] { return t.store("QUELLE", 2.0); },
          [&] { return t.store("TEXT", std::string_view("NEW")); },
          [&] { return t.store("BRUTTO", 20.0); },
          [&] { return t.sync(); },
          [&] { return t.goTop(); },
          [&] { return t.close(); },
      };
      Failure failed;
      // Stops at the first failing step, as a program that reports the error would.
      for (const auto& step : steps)
        if (failed = step(); !failed.ok()) break;
      if (failed.ok()) {
        // All steps may succeed although the fault fired. Such a round does not count as complete
        // and the loop goes on.
        completed = !failing.fired();
      } else {
        ASSERT_TRUE(failing.fired()) << failed.info;
        EXPECT_NE(failed.info.find("disk full"), std::string::npos) << failed.info;
        // Read at once, before the two further calls and the tidy-up, so that whatever these write
        // shows up in the comparison below.
        afterFailure = readFile("EA.DBF");
        // Sticky: nothing more is written after a failed write.
        EXPECT_FALSE(t.appendBlank().ok());
        EXPECT_FALSE(t.store("TEXT", std::string_view("X")).ok());
      }
    }
    if (!afterFailure.empty()) {
      // Only the tidy-up at close follows a failure: the file cut back to the
      // records its header counts, then the end mark.
      const std::string now = readFile("EA.DBF");
      // Reads a number stored low byte first by starting at its highest byte: the bytes 43 00 hex
      // give 0 * 256 + 67 = 67.
      auto le = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
          v = v * 256 + static_cast<unsigned char>(now[at + i]);
        return v;
      };
      ASSERT_GE(now.size(), 12u);
      // Bytes 4 to 7 are the record count, 8 and 9 the header length, 10 and 11 the record length.
      // Header plus records plus one end mark must be the exact size, so no half-written record
      // hangs on behind.
      EXPECT_EQ(now.size(), le(8, 2) + std::size_t(le(4, 4)) * le(10, 2) + 1);
      EXPECT_EQ(now.back(), '\x1A');
      EXPECT_EQ(now.substr(0, now.size() - 1), afterFailure.substr(0, now.size() - 1))
          << "records written after the failure";
    }
    // Whatever happened, the table opens, holds the old booking and either
    // all of the new one or none of it.
    Table check(testClock());
    ASSERT_TRUE(check.open("EA.DBF").ok());
    ASSERT_TRUE(check.setIndex("EADAT.NTX").ok());
    ASSERT_GE(check.recCount(), 1u);
    ASSERT_LE(check.recCount(), 2u);
    EXPECT_EQ(forward(check).front(), "OLD");
    // A second record is allowed only if it is whole: its date puts it last, and amount and source
    // have the stored values. A record with just some of its fields would fail here.
    if (check.recCount() == 2) {
      EXPECT_EQ(forward(check), (std::vector<std::string>{"OLD", "NEW"}));
      must(check.goBottom());
      EXPECT_EQ(must(check.number("BRUTTO")).value(), 20);
      EXPECT_EQ(must(check.number("QUELLE")).value(), 2);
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
  must(table.markDeleted());
  must(table.close());
  // Holds A still marked as deleted, since marking alone does not remove it. A failed pack must
  // leave these very bytes.
  const std::string before = readFile("EA.DBF");
  for (long n = 1; n <= 4; ++n) {  // create, write, sync, rename of the new file
    SCOPED_TRACE(n);
    FailingFileSystem failing(io::realFileSystem(), n, EIO);
    {
      // Opening the table and attaching the good index must succeed for each n, so the fault has
      // to hit pack itself.
      Table t(testClock(), failing);
      ASSERT_TRUE(t.open("EA.DBF").ok());
      ASSERT_TRUE(t.setIndex("EADAT.NTX").ok());
      const Failure f = t.pack();
      EXPECT_FALSE(f.ok()) << "no failure";
      EXPECT_NE(f.info.find(" error"), std::string::npos) << f.info;
    }
    // Compared after the table object is gone, so its tidy-up is covered too. The old file stays
    // in place until the rename, the last of the four operations, which is why a failure in one of
    // them can leave it untouched.
    EXPECT_EQ(readFile("EA.DBF"), before);
    for (const auto& e : fs::directory_iterator(".")) {
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
}

}  // namespace
}  // namespace tavo3::test
