// The balance keeping of the cash registers, the amount forms and the
// opening-balance file; the journal lines of opening balances and counts.
#include "journal/cash_balance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "journal/journal_entry.h"
#include "storage/table.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/temp_dir.h"

namespace tavo3 {
namespace {

Date day(int d, int m = 3, int y = 1991) {
  return *Date::fromYmd(y, m, d);
}

TEST(CashBalances, EndOfDayAcrossOpeningAndBookingsInAnyOrder) {
  CashBalances b;
  // Added out of date order, one of them on a day that already has one.
  b.add(1, day(5), 1000);
  b.add(1, day(2), 500);
  b.add(1, day(5), -300);
  b.add(1, day(3), 250);
  b.add(2, day(3), 99999);  // another register
  b.add(4, day(3), 77777);  // an account: not kept
  b.add(1, Date(), 12345);  // no date: not kept
  struct Case {
    int d;
    std::int64_t without, with;  // without an opening; with 100.00 at the end of 02.03.
  };
  const std::vector<Case> cases = {
      {1, 0, 10000 - 500},  // before the opening day: its bookings come off
      {2, 500, 10000},      // the opening holds at the end of its day
      {3, 750, 10250},      //
      {4, 750, 10250},      // a day without bookings
      {5, 1450, 10950},     // both bookings of the day
      {31, 1450, 10950},    // later
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(b.endOfDay(1, day(c.d)), c.without);
  }
  EXPECT_EQ(b.endOfDay(2, day(31)), 99999);
  EXPECT_EQ(b.endOfDay(4, day(31)), 0);
  EXPECT_EQ(b.firstDay(1), day(2));
  EXPECT_EQ(b.openingInForce(1), (OpeningBalance{0, day(1)}));
  b.setOpening(1, OpeningBalance{10000, day(2)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(b.endOfDay(1, day(c.d)), c.with);
  }
  // A deletion takes a booking out again; the day's running sums follow.
  b.add(1, day(3), -250);
  EXPECT_EQ(b.endOfDay(1, day(3)), 10000);
  EXPECT_EQ(b.endOfDay(1, day(31)), 10700);
  EXPECT_EQ(b.openingInForce(3), OpeningBalance{});
}

// The table's bookings in one pass: in any date order, days close together
// or centuries apart, the days and running sums are those of the bookings
// added one by one.
TEST(CashBalances, TheTableGivesTheDaysOfItsBookingsInAnyOrderAndSpan) {
  struct Case {
    const char* name;
    std::vector<int> years;  // of the bookings, in the table's order
  };
  const Case cases[] = {
      {"shuffled within a year", {2026, 2026, 2026, 2026, 2026, 2026}},
      {"earlier days after later ones", {2027, 2026, 2025, 2026, 1999, 2027}},
      {"centuries apart", {2026, 1801, 2099, 1801, 2026, 1950}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::vector<test::BookingSpec> books;
    CashBalances oneByOne;
    for (std::size_t i = 0; i < c.years.size(); ++i) {
      const int d = 1 + static_cast<int>(i * 7) % 28, m = 1 + static_cast<int>(i * 5) % 12;
      const int source = 1 + static_cast<int>(i) % 4;  // the fourth an account
      const double gross = (i % 2 ? -1 : 1) * (10.0 + static_cast<double>(i));
      books.push_back({c.years[i], m, d, source, "POSTEN", gross, gross, 0, 1, i == 4});
      if (i != 4) oneByOne.add(source, day(d, m, c.years[i]), std::llround(gross * 100));
    }
    test::writeBookings(dir.path(), books);
    test::StorageContext storage;
    BookingTable table(storage.environment());
    ASSERT_TRUE(table.open((dir.path() / "EA.DBF").string()));
    CashBalances read;
    read.addTable(table);
    for (int reg = 1; reg <= 3; ++reg) {
      SCOPED_TRACE(reg);
      const auto& got = read.days(reg);
      const auto& want = oneByOne.days(reg);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].day, want[i].day);
        EXPECT_EQ(got[i].change, want[i].change);
        EXPECT_EQ(got[i].through, want[i].through);
      }
    }
  }
}

// The sums gathered while the table is read at open are those of a pass of
// their own, added to the days a register already holds as addTable adds.
TEST(CashBalances, TheSumsSeenWhileTheTableIsReadAreThoseOfAPassOfTheirOwn) {
  test::TempDir dir;
  std::vector<test::BookingSpec> books;
  for (int i = 0; i < 400; ++i) {
    const int source = 1 + i % 5;  // registers 1..3, then accounts
    const double gross = (i % 3 ? 1 : -1) * (0.01 * i + 1.5);
    books.push_back(
        {1990 + i % 7, 1 + i % 12, 1 + i % 28, source, "POSTEN", gross, gross, 0, 1, i % 17 == 0});
  }
  test::writeBookings(dir.path(), books);
  test::StorageContext storage;
  const std::string path = (dir.path() / "EA.DBF").string();
  CashBalances pass;
  pass.add(2, day(9), 4200);  // a register's day from before
  {
    BookingTable table(storage.environment());
    ASSERT_TRUE(table.open(path));
    pass.addTable(table);
  }
  CashBalances seen;
  seen.add(2, day(9), 4200);
  CashGathering gathering;
  BookingTable table(storage.environment());
  table.seeWhileOpening({[&](const std::vector<FieldDef>& f) { gathering.begin(f); },
                         [&](std::string_view records) { gathering.see(records); }});
  ASSERT_TRUE(table.open(path));
  ASSERT_TRUE(table.sawAllRecords());
  gathering.addTo(seen);
  for (int reg = 1; reg <= 3; ++reg) {
    SCOPED_TRACE(reg);
    const auto& got = seen.days(reg);
    const auto& want = pass.days(reg);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].day, want[i].day);
      EXPECT_EQ(got[i].change, want[i].change);
      EXPECT_EQ(got[i].through, want[i].through);
    }
  }
}

TEST(CashBalances, AmountForms) {
  struct Case {
    std::int64_t cents;
    const char* german;
    const char* point;
  };
  for (const Case& c : std::vector<Case>{{0, "0,00", "0.00"},
                                         {-50, "-0,50", "-0.50"},
                                         {100000, "1.000,00", "1000.00"},
                                         {99999999999, "999.999.999,99", "999999999.99"},
                                         {-99999999999, "-999.999.999,99", "-999999999.99"},
                                         {12345678, "123.456,78", "123456.78"}}) {
    SCOPED_TRACE(c.german);
    EXPECT_EQ(germanAmount(c.cents), c.german);
    EXPECT_EQ(pointAmount(c.cents), c.point);
    EXPECT_EQ(parsePointAmount(c.point), c.cents);
  }
  EXPECT_EQ(germanAmount(-99999999999).size(), 15u);  // the widest the folder shows
  for (const char* bad : {"", "1", "1.5", "1.500", ".50", "-", "1,50", "1.5x", "--1.00"})
    EXPECT_FALSE(parsePointAmount(bad)) << bad;
}

TEST(OpeningBalancesFile, WrittenAndReadBackAndRefusedWhenNotUnderstood) {
  test::TempDir dir;
  OpeningBalances balances;
  balances[0] = OpeningBalance{20000, day(28, 2)};
  balances[2] = OpeningBalance{-150, day(1, 1, 2027)};
  ASSERT_TRUE(saveOpeningBalances(io::realFileSystem(), "EABEST.TXT", balances).ok());
  EXPECT_EQ(test::readFile("EABEST.TXT"),
            "tavo3 Anfangsbestaende 1\n1 1991-02-28 200.00\n3 2027-01-01 -1.50\n");
  OpeningBalancesLoad load = loadOpeningBalances("EABEST.TXT");
  ASSERT_TRUE(load.read) << load.why;
  EXPECT_EQ(load.balances, balances);

  EXPECT_FALSE(loadOpeningBalances("FEHLT.TXT").found);
  const std::vector<std::string> bad = {
      "",
      "tavo3 Anfangsbestaende 2\n",
      "tavo3 Anfangsbestaende 1\n4 1991-02-28 200.00\n",
      "tavo3 Anfangsbestaende 1\n1 1991-02-30 200.00\n",
      "tavo3 Anfangsbestaende 1\n1 1991-02-28 200,00\n",
      "tavo3 Anfangsbestaende 1\n1 1991-02-28 200.00 mehr\n",
      "tavo3 Anfangsbestaende 1\n1 1991-02-28 1.00\n1 1991-02-28 2.00\n",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    test::writeFile("EABEST.TXT", text);
    load = loadOpeningBalances("EABEST.TXT");
    EXPECT_TRUE(load.found);
    EXPECT_FALSE(load.read);
    EXPECT_FALSE(load.why.empty());
  }
}

TEST(CashJournalLines, OpeningBalanceAndCountRoundTripWithTheirKeys) {
  using namespace journal;
  Entry opening;
  opening.number = 7;
  opening.time = "2026-12-22T12:00:00.000+01:00";
  opening.kind = Kind::OpeningBalance;
  opening.cashRegister = 1;
  opening.openingBefore = BalanceOn{"150.00", "2026-11-30"};
  opening.openingAfter = BalanceOn{"200.00", "2026-11-30"};
  opening.previous = kNoPredecessor;
  const std::string line = toLine(opening);
  EXPECT_NE(line.find("\"art\":\"anfangsbestand\",\"satz\":null,\"vorher\":null,\"nachher\":null,"
                      "\"kasse\":1,\"alt\":{\"betrag\":\"150.00\",\"datum\":\"2026-11-30\"},"
                      "\"neu\":{\"betrag\":\"200.00\",\"datum\":\"2026-11-30\"},\"vorgaenger\""),
            std::string::npos)
      << line;

  Entry count;
  count.number = 8;
  count.time = opening.time;
  count.kind = Kind::CashCount;
  count.record = 12;
  count.cashRegister = 2;
  count.count =
      CountDetails{"280.00", "279.50", "-0.50", {{20000, 1}, {50, 1}, {1, 3}}, true, true};
  count.previous = opening.hash;
  const std::string countLine = toLine(count);
  EXPECT_NE(countLine.find("\"kasse\":2,\"soll\":\"280.00\",\"ist\":\"279.50\",\"differenz\":"
                           "\"-0.50\",\"stueckelung\":{\"200.00\":1,\"0.50\":1,\"0.01\":3},"
                           "\"gebucht\":true"),
            std::string::npos)
      << countLine;

  for (const auto& [text, want] : {std::pair{line, opening}, std::pair{countLine, count}}) {
    std::string why;
    const auto back = parseLine(text, why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->kind, want.kind);
    EXPECT_EQ(back->cashRegister, want.cashRegister);
    EXPECT_EQ(back->openingBefore, want.openingBefore);
    EXPECT_EQ(back->openingAfter, want.openingAfter);
    EXPECT_EQ(back->record, want.record);
    const auto hash = checkHash(text);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->stated, hash->computed);
  }
  std::string why;
  const auto back = parseLine(countLine, why);
  ASSERT_TRUE(back && back->count);
  EXPECT_EQ(back->count->denominations, count.count->denominations);
  EXPECT_TRUE(back->count->byDenominations);
  EXPECT_TRUE(back->count->booked);
  EXPECT_EQ(back->count->difference, "-0.50");

  // A count typed as a total carries null; one without its register or an
  // opening balance without its new value is no entry.
  count.count = CountDetails{"1.00", "1.00", "0.00", {}, false, false};
  const auto total = parseLine(toLine(count), why);
  ASSERT_TRUE(total && total->count);
  EXPECT_FALSE(total->count->byDenominations);
  count.cashRegister.reset();
  EXPECT_FALSE(parseLine(toLine(count), why));
  opening.openingAfter.reset();
  EXPECT_FALSE(parseLine(toLine(opening), why));
}

}  // namespace
}  // namespace tavo3
