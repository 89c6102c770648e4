// The report writer writeReport on the screen and on a fake printer: listing rules,
// sums, page breaks, the room check, the readiness wait and printer errors.
#include "app/reports/report_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "app/reports/report_device.h"
#include "app/reports/report_fixture.h"
#include "base/cp437.h"
#include "support/fake_printer_port.h"

namespace tavo3::test {
namespace {

const Date kMarch1 = ymd(1991, 3, 1);
const Date kMarch31 = ymd(1991, 3, 31);
const std::string kWeiter = "Weiter mit Taste ...";
const std::string kPrinterOff = "Drucker einschalten! Weiter mit Taste ...";

using ReportWriter = ReportFixture;

// The match is on the start of the text and minds case: INTERNX counts as internal, while a
// leading blank, lower case or a text that stops at INTER does not.
TEST(InternalTransfer, PrefixAfterTrailingBlanksAreRemoved) {
  struct Case {
    const char* text;
    bool internal;
  };
  const Case cases[] = {{"INTERN", true},           {"INTERN              ", true},
                        {"INTERNE KASSE", true},    {"INTERNX", true},
                        {" INTERN", false},         {"intern", false},
                        {"INTER", false},           {"", false},
                        {"UMBUCHUNG INTERN", false}};
  for (const auto& c : cases)
    EXPECT_EQ(isInternalTransfer(c.text), c.internal) << c.text;
}

// Each amount adds its cents rounded as llround rounds them: halves away
// from zero, and the values a hair beside a half or a whole cent.
TEST(ReportSum, AddsTheCentsLlroundGives) {
  // 0.005 * 100.0 is 0.5 and rounds to 1 cent, but the next double below 0.005 gives
  // 0.49999999999999994 and must stay 0; adding 0.5 and cutting off would make it 1. Near 9.007e13
  // the cents come close to 2^53, where doubles lie a whole unit apart and no fraction is left to
  // round.
  const double amounts[] = {0.005,
                            -0.005,
                            0.015,
                            -0.015,
                            0.025,
                            1.675,
                            -1.675,
                            0.0049999,
                            -0.0049999,
                            12.345,
                            -12.345,
                            999999999.99,
                            -99999999.99,
                            0.0,
                            -0.0,
                            4.4999999999999996e-3,
                            std::nextafter(0.005, 0.0),
                            std::nextafter(-0.005, 0.0),
                            9.0071992547409915e13,
                            -9.0071992547409915e13,
                            1e300,
                            -1e300};
  for (const double a : amounts) {
    // A new sum for each amount, so that one wrong rounding cannot be offset by another.
    ReportSum sum;
    sum.add(a);
    EXPECT_EQ(sum.cents(), std::llround(a * 100.0)) << a;
  }
  // Amounts as a table stores them, of every size a field of 12/2 holds.
  std::mt19937_64 rng(5);
  // Here one sum takes all the amounts, which shows that the cents add up without drift. The
  // generator has a fixed seed, so a failure comes back on the next run.
  ReportSum sum;
  long long cents = 0;
  for (int i = 0; i < 20000; ++i) {
    // The remainder runs from 0 to 199999999999, so the amounts lie between -1000000000.00 and
    // 999999999.99. 20000 of them stay below 2e15 cents in size, well within a long long.
    const double a =
        static_cast<double>(static_cast<long long>(rng() % 200000000000ULL) - 100000000000LL) /
        100.0;
    sum.add(a);
    cents += std::llround(a * 100.0);
  }
  EXPECT_EQ(sum.cents(), cents);
}

// Bookings stand on rows 4 to 22 of a screen page, which makes 19, and row 23 is kept for the
// prompt. The 20th booking therefore forces a page break inside the listing.
TEST_F(ReportWriter, ScreenPageHoldsNineteenBookingsThenWaitsForAKey) {
  bookMany(20, kMarch1, 10);
  term.key(Key::kEnter, 2);  // the page break and the break after the income pass
  // The three codes are listing, device and totals. Listing 1 takes all movements and 2 leaves out
  // internal transfers; device 1 is the printer and 2 the screen; totals 1 shows the totals and 2
  // leaves them out.
  runReport(1, 2, 1, kMarch1, kMarch31);
  EXPECT_TRUE(term.done());
  ASSERT_EQ(term.atKeyWait.size(), 2u);

  EXPECT_EQ(keyRow(0, 1).substr(0, 13), "    TESTKASSE");
  EXPECT_EQ(keyText(0, 2, 0, 25), "    Datum       Einnahmen");
  EXPECT_EQ(keyText(0, 3, 0, 43), "                Brutto        Mwst.  Text  ");
  EXPECT_EQ(trimmed(keyRow(0, 4)),
            layout({{4, "01.03.91"}, {16, amount("10.00")}, {30, " 0.0"}, {37, "POSTEN 1"}}));
  EXPECT_EQ(listedTexts(term.atKeyWait[0]).size(), 19u);
  EXPECT_EQ(keyText(0, 22, 37, 10), "POSTEN 19 ");
  EXPECT_EQ(keyText(0, 23, 0, 21), kWeiter + " ");
  EXPECT_EQ(keyText(0, 24, 0, 80), std::string(80, ' '));

  // The next page starts with the heading rows again.
  EXPECT_EQ(keyText(1, 1, 4, 9), "TESTKASSE");
  EXPECT_EQ(listedTexts(term.atKeyWait[1]), std::vector<std::string>{"POSTEN 20"});
  EXPECT_EQ(keyText(1, 5, 0, 80), std::string(80, ' '));
  // The closing block is placed from r, the row of the last line. Here r is 4, so the range starts
  // on r + 2 = 6, the total stands on r + 11 = 15 and the prompt on r + 12 = 16.
  EXPECT_EQ(keyText(1, 6, 4, 13), "von: 01.03.91");
  EXPECT_EQ(keyText(1, 7, 4, 13), "bis: 31.03.91");
  // 20 times 10.00: the sum runs on across the page break.
  EXPECT_EQ(trimmed(keyRow(1, 15)), layout({{4, "Gesamtumsatz:"},
                                            {18, amount("200.00")},
                                            {34, "(mit allen internen Bewegungen)"}}));
  EXPECT_EQ(keyText(1, 16, 0, 20), kWeiter);
}

// The 19th booking fills row 22 and the page breaks at once, before it is known whether another
// booking follows. None does, so no heading is written, and the block finds room on the fresh page
// without a second break.
TEST_F(ReportWriter, ListingEndingOnRow22LeavesOnlyTheClosingBlockForTheNextPage) {
  bookMany(19, kMarch1, 10);
  term.key(Key::kEnter, 2);  // one break inside the listing, none before the block
  runReport(1, 2, 1, kMarch1, kMarch31);
  EXPECT_TRUE(term.done());
  ASSERT_EQ(term.atKeyWait.size(), 2u);
  EXPECT_EQ(keyText(0, 23, 0, 20), kWeiter);
  // No heading rows: only the blank at (1, 1), then the block from row 3.
  EXPECT_EQ(trimmed(keyRow(1, 1)), "");
  EXPECT_EQ(trimmed(keyRow(1, 2)), "");
  EXPECT_EQ(keyText(1, 3, 0, 17), "    von: 01.03.91");
  EXPECT_EQ(keyText(1, 4, 4, 13), "bis: 31.03.91");
  // Without heading rows the block counts from r = 1, which puts the total on row 12 and the
  // prompt on row 13. The 190.00 comes wholly from the page before.
  EXPECT_EQ(trimmed(keyRow(1, 12)), layout({{4, "Gesamtumsatz:"},
                                            {18, amount("190.00")},
                                            {34, "(mit allen internen Bewegungen)"}}));
  EXPECT_EQ(keyText(1, 13, 0, 20), kWeiter);
}

TEST_F(ReportWriter, ClosingBlockWithTotalsPerRate) {
  // After the text come gross, net, VAT and the rate selector, where 1 prints as 7.0, 2 as 19.0
  // and 3 as 0.0. The sign of the amount decides between the income and the expense page.
  book(kMarch1, 1, "WARE", 107, 100, 7, 1);
  book(kMarch1, 1, "BUCH", 119, 100, 19, 2);
  // Booked in lower case but expected as ZINS in the listing below.
  book(ymd(1991, 3, 2), 1, "zins", 5.5, 5.5, 0, 3);
  book(ymd(1991, 3, 2), 1, "MIETE", -238, -200, -38, 2);
  // One key is enough: the income pass waits at its end, while the expense pass returns with its
  // page still showing.
  term.key(Key::kEnter, 1);
  runReport(1, 2, 1, kMarch1, kMarch31);
  ASSERT_EQ(term.atKeyWait.size(), 1u);
  // Income page: three lines on rows 4..6, the block from r = 6.
  EXPECT_EQ(listedTexts(term.atKeyWait[0]), (std::vector<std::string>{"WARE", "BUCH", "ZINS"}));
  EXPECT_EQ(keyText(0, 5, 30, 4), "19.0");
  // The block starts on r + 2 = 8. Net is 100.00 + 100.00 + 5.50 = 205.50, VAT 7.00 + 19.00 =
  // 26.00 and gross 107.00 + 119.00 + 5.50 = 231.50; the negative MIETE has no part in it.
  const std::vector<std::string> income = {
      layout({{4, "von: "}, {9, "01.03.91"}}),
      layout({{4, "bis: "}, {9, "31.03.91"}}),
      "",
      layout({{4, " 7.0"},
              {9, "% Netto Ein: "},
              {22, amount("100.00")},
              {43, " 7.0"},
              {48, "% Mwst Ein: "},
              {60, amount("7.00")}}),
      layout({{4, "19.0"},
              {9, "% Netto Ein: "},
              {22, amount("100.00")},
              {43, "19.0"},
              {48, "% Mwst Ein: "},
              {60, amount("19.00")}}),
      layout({{4, " 0.0"},
              {9, "% Netto Ein: "},
              {22, amount("5.50")},
              {43, " 0.0"},
              {48, "% Mwst Ein: "},
              {60, amount("0.00")}}),
      layout({{21, std::string(14, '-')}, {59, std::string(14, '-')}}),
      layout({{4, "Gesamt Netto Ein: "},
              {22, amount("205.50")},
              {43, "Gesamt Mwst Ein: "},
              {60, amount("26.00")}}),
      "",
      layout(
          {{4, "Gesamtumsatz:"}, {18, amount("231.50")}, {34, "(mit allen internen Bewegungen)"}}),
      kWeiter,
  };
  for (std::size_t i = 0; i < income.size(); ++i)
    EXPECT_EQ(trimmed(keyRow(0, 8 + static_cast<int>(i))), income[i]) << "row " << 8 + i;

  // Expense page, still on the screen after writeReport: amounts negative.
  const Screen& s = con.screen();
  EXPECT_EQ(cp437::toUtf8(s.text(2, 4, 20)), "Datum       Ausgaben");
  EXPECT_EQ(trimmed(cp437::toUtf8(s.rowText(4))),
            layout({{4, "02.03.91"}, {16, amount("-238.00")}, {30, "19.0"}, {37, "MIETE"}}));
  // With one line on row 4 the block starts on row 6. Rates without a booking still get their row
  // with 0.00. The total's amount starts at column 20 instead of 18, as the label is two letters
  // longer than on the income page, and no prompt follows.
  const std::vector<std::string> expense = {
      layout({{4, "von: "}, {9, "01.03.91"}}),
      layout({{4, "bis: "}, {9, "31.03.91"}}),
      "",
      layout({{4, " 7.0"},
              {9, "% Netto Aus: "},
              {22, amount("0.00")},
              {43, " 7.0"},
              {48, "% Mwst Aus: "},
              {60, amount("0.00")}}),
      layout({{4, "19.0"},
              {9, "% Netto Aus: "},
              {22, amount("-200.00")},
              {43, "19.0"},
              {48, "% Mwst Aus: "},
              {60, amount("-38.00")}}),
      layout({{4, " 0.0"},
              {9, "% Netto Aus: "},
              {22, amount("0.00")},
              {43, " 0.0"},
              {48, "% Mwst Aus: "},
              {60, amount("0.00")}}),
      layout({{21, std::string(14, '-')}, {59, std::string(14, '-')}}),
      layout({{4, "Gesamt Netto Aus: "},
              {22, amount("-200.00")},
              {43, "Gesamt Mwst Aus: "},
              {60, amount("-38.00")}}),
      "",
      layout({{4, "Gesamtausgaben:"},
              {20, amount("-238.00")},
              {36, "(mit allen internen Bewegungen)"}}),
  };
  for (std::size_t i = 0; i < expense.size(); ++i)
    EXPECT_EQ(trimmed(cp437::toUtf8(s.rowText(6 + static_cast<int>(i)))), expense[i])
        << "row " << 6 + i;
  // writeReport leaves the sums of the expense pass.
  EXPECT_EQ(state.grossSum.cents(), -23800);
  // The rate arrays are indexed by selector minus one: 0 for 7.0, 1 for 19.0 and 2 for 0.0.
  EXPECT_EQ(state.netAtRate[1].cents(), -20000);
  EXPECT_EQ(state.vatAtRate[1].cents(), -3800);
  // The income pass had 100.00 at this rate, so the zero shows that the expense pass starts with
  // cleared sums.
  EXPECT_EQ(state.netAtRate[0].cents(), 0);
}

// Selectors 0 and 5 have no rate. Their bookings are still listed and enter the net, VAT and gross
// totals, but the rate column stays blank and no entry of the rate arrays may change.
TEST_F(ReportWriter, RateSelectorOutsideOneToThreeCountsOnlyInTheTotals) {
  book(kMarch1, 1, "MIT", -107, -100, -7, 1);
  book(kMarch1, 1, "OHNE", -50, -50, 0, 0);
  book(kMarch1, 1, "FALSCH", -20, -20, 0, 5);
  term.key(Key::kEnter, 1);
  runReport(1, 2, 1, kMarch1, kMarch31);
  const Screen& s = con.screen();
  EXPECT_EQ(listedTexts(s), (std::vector<std::string>{"MIT", "OHNE", "FALSCH"}));
  EXPECT_EQ(s.text(4, 30, 4), " 7.0");
  EXPECT_EQ(s.text(5, 28, 9), std::string(9, ' '));
  EXPECT_EQ(s.text(6, 28, 9), std::string(9, ' '));
  // 100 + 50 + 20 makes 170.00 net, of which only the 100.00 of MIT shows up under a rate.
  EXPECT_EQ(state.netSum.cents(), -17000);
  EXPECT_EQ(state.vatSum.cents(), -700);
  EXPECT_EQ(state.grossSum.cents(), -17700);
  EXPECT_EQ(state.netAtRate[0].cents(), -10000);
  EXPECT_EQ(state.netAtRate[1].cents() + state.netAtRate[2].cents(), 0);
  EXPECT_EQ(state.vatAtRate[1].cents() + state.vatAtRate[2].cents(), 0);
}

TEST_F(ReportWriter, InternalTransfersFollowTheListingOption) {
  // The amounts double from line to line, so each choice of lines has its own total: all four give
  // 150.00, and the last two alone 120.00. A wrong line in the sum cannot go unseen.
  book(kMarch1, 4, "INTERN", -10, -10, 0, 3);
  book(kMarch1, 4, "INTERNE KASSE", -20, -20, 0, 3);
  book(kMarch1, 4, " INTERN", -40, -40, 0, 3);
  book(kMarch1, 4, "MIETE", -80, -80, 0, 3);
  struct Case {
    int listingCode;
    std::vector<std::string> listed;
    long long gross;
    bool note;
  };
  const Case cases[] = {
      {1, {"INTERN", "INTERNE KASSE", " INTERN", "MIETE"}, -15000, true},
      {2, {" INTERN", "MIETE"}, -12000, false},  // a leading blank is not internal
      {0, {}, 0, false},                         // Esc in the option: nothing listed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("URANUS " + std::to_string(c.listingCode));
    // All bookings are expenses, yet the empty income page still ends in a key wait.
    term.key(Key::kEnter, 1);
    runReport(c.listingCode, 2, 1, kMarch1, kMarch31);
    const Screen& s = con.screen();
    EXPECT_EQ(listedTexts(s), c.listed);
    EXPECT_EQ(state.grossSum.cents(), c.gross);
    // The row of the last listed line, or 3, the lower heading row, when nothing is listed. The
    // total stands on r + 11 even then.
    const int r = 3 + static_cast<int>(c.listed.size());
    EXPECT_EQ(cp437::toUtf8(s.text(r + 11, 4, 15)), "Gesamtausgaben:");
    // The note belongs to listing 1 alone; otherwise its 31 columns must be blank.
    EXPECT_EQ(cp437::toUtf8(s.text(r + 11, 36, 31)),
              c.note ? "(mit allen internen Bewegungen)" : std::string(31, ' '));
  }
}

// The room check reckons with the full block even when the totals are left out. After 8 bookings r
// is 11 and the total's row would be 22, which fits; after 9 it would be 23, so a new page comes
// first and the range stands on row 3.
TEST_F(ReportWriter, WithoutTotalsOnlyTheRangeIsShownButTheRoomCheckStays) {
  struct Case {
    int bookings;
    int breaks;  // key waits in the income pass
    int vonRow;  // on the screen at the last income key wait
    int weiterRow;
  };
  const Case cases[] = {
      {8, 1, 13, 15},  // last line on row 11: the block fits below
      {9, 2, 3, 5},    // last line on row 12: a new page first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bookings) + " bookings");
    // The waits are counted and indexed from 0 for each case, so those of the case before have to
    // go.
    term.atKeyWait.clear();
    removeBookings();
    bookMany(c.bookings, kMarch1, 1);
    // One key for the end of the income pass and, with 9 bookings, one more for the break ahead of
    // the block.
    term.key(Key::kEnter, c.breaks);
    runReport(1, 2, 2, kMarch1, kMarch31);
    ASSERT_EQ(static_cast<int>(term.atKeyWait.size()), c.breaks);
    const std::size_t last = term.atKeyWait.size() - 1;
    EXPECT_EQ(keyText(last, c.vonRow, 4, 13), "von: 01.03.91");
    EXPECT_EQ(keyText(last, c.vonRow + 1, 4, 13), "bis: 31.03.91");
    for (int r = c.vonRow + 2; r < c.weiterRow; ++r)
      EXPECT_EQ(trimmed(keyRow(last, r)), "") << "row " << r;
    EXPECT_EQ(keyText(last, c.weiterRow, 0, 20), kWeiter);
  }
}

TEST_F(ReportWriter, DateRangeAndStartSearch) {
  book(ymd(1991, 3, 1), 1, "ERSTER", 1, 1, 0, 3);
  book(ymd(1991, 3, 3), 1, "DRITTER A", 1, 1, 0, 3);
  book(ymd(1991, 3, 3), 1, "DRITTER B", 1, 1, 0, 3);
  book(ymd(1991, 3, 4), 1, "VIERTER", 1, 1, 0, 3);
  book(ymd(1991, 6, 30), 1, "JUNI", 1, 1, 0, 3);
  // A booking with an empty date is listed in none of the cases, not even in the range that starts
  // in 1989.
  book(Date{}, 1, "OHNE DATUM", 1, 1, 0, 3);
  struct Case {
    const char* name;
    Date fromDay, toDay;
    std::vector<std::string> listed;
  };
  // Both end days count. The start day needs no booking of its own: the listing begins at the next
  // later one, if that still lies within the range, so a start on 5 March finds JUNI, while April
  // finds nothing.
  const Case cases[] = {
      {"one day", ymd(1991, 3, 3), ymd(1991, 3, 3), {"DRITTER A", "DRITTER B"}},
      {"start on a day without bookings",
       ymd(1991, 3, 2),
       ymd(1991, 3, 3),
       {"DRITTER A", "DRITTER B"}},
      {"no booking in the range, a later one", ymd(1991, 4, 1), ymd(1991, 4, 30), {}},
      {"far before the first booking",
       ymd(1989, 1, 1),
       ymd(1991, 3, 31),
       {"ERSTER", "DRITTER A", "DRITTER B", "VIERTER"}},
      {"next booking months after the start", ymd(1991, 3, 5), ymd(1991, 12, 31), {"JUNI"}},
      {"after the last booking", ymd(1992, 1, 1), ymd(1992, 1, 31), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term.key(Key::kEnter, 1);
    runReport(1, 2, 1, c.fromDay, c.toDay);
    ASSERT_FALSE(term.atKeyWait.empty());
    // Waits pile up over the cases; the last one is the income page of this case.
    const Screen& income = term.atKeyWait.back();
    EXPECT_EQ(listedTexts(income), c.listed);
    const int r = 3 + static_cast<int>(c.listed.size());
    // The heading rows stand even over an empty range.
    EXPECT_EQ(cp437::toUtf8(income.text(2, 4, 21)), "Datum       Einnahmen");
    EXPECT_EQ(cp437::toUtf8(income.text(r + 2, 4, 5)), "von: ");
    // Every booking is worth 1.00, so the total repeats the number of lines: two bookings read
    // 2.00. The blanks fit a count of one digit.
    EXPECT_EQ(cp437::toUtf8(income.text(r + 11, 4, 26)),
              "Gesamtumsatz:" + std::string(13 - 4, ' ') + std::to_string(c.listed.size()) + ".00");
  }
}

// Apart from 0x00, each refused status differs from 0x90 in a single bit, so a check that masks
// out some of the bits would fail here.
TEST(ReportDevice, ReadyMeansExactlyStatus0x90) {
  ScriptedTerminal t;
  Console c(t, t);
  // Without a port the answer is no, and the call must not need one.
  EXPECT_FALSE(printerReady(c)) << "no printer port";
  FakePrinterPort port;
  c.device().setPrinter(&port);
  const std::pair<std::uint8_t, bool> cases[] = {{0x90, true},  {0xD0, false}, {0x10, false},
                                                 {0x80, false}, {0x91, false}, {0x98, false},
                                                 {0xB0, false}, {0x00, false}};
  for (auto [status, ready] : cases) {
    port.steadyStatus = status;
    EXPECT_EQ(printerReady(c), ready) << int(status);
  }
}

TEST_F(ReportWriter, PrinterNotReadyShowsTheMessageOnTheScreenUntilReady) {
  bookMany(1, kMarch1, 1);
  // Start: two answers of "acknowledging", then ready; at the page break
  // after the income pass once busy.
  printer.statusScript = {0xD0, 0xD0, 0x90, 0x10};
  // Each key makes the writer ask again. The two 0xD0 at the start and the 0x10 at the page break
  // cost one key each; after that the script is used up and the port answers with its steady
  // status.
  term.key('x', 3);
  runReport(1, 1, 1, kMarch1, kMarch31);
  EXPECT_TRUE(term.done());
  ASSERT_EQ(term.atKeyWait.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_EQ(keyText(k, 23, 1, 41), kPrinterOff) << k;
  // The message goes to the screen and must not get among the report's bytes, and afterwards
  // output is switched back to the printer.
  EXPECT_EQ(printer.taken.find("Drucker"), std::string::npos);
  EXPECT_TRUE(con.device().isPrinter());
  // The report itself went on where it was.
  auto pages = paper(printer.taken);
  // Income and expense page. There is no third, empty one, because writeReport leaves the last
  // page without an eject.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(listedTexts(pages[0]), std::vector<std::string>{"POSTEN 1"});
  EXPECT_EQ(paperAt(pages[1], 2, 4, 20), "Datum       Ausgaben");
}

TEST_F(ReportWriter, EscInThePrinterReadinessWaitGivesTheReportUp) {
  struct Case {
    const char* name;
    std::deque<std::uint8_t> statusScript;  // then not ready for good
    std::string missing;                    // the program the port lacks
    std::string message;                    // at (23, 1) at the wait
    std::string printed;                    // all the printer received
  };
  const std::string lpMissing =
      "Druckprogramm \"lp\" fehlt (Paket cups-client)! Weiter mit Taste, Esc: zurück";
  // An empty script means not ready from the first question on. A single ready answer lets the
  // report start, so that the wait comes at the page break instead.
  const std::vector<Case> cases = {
      {"at the start, lp missing", {}, "lp", lpMissing, ""},
      {"at the start, printer off", {}, "", kPrinterOff, ""},
      {"at the page break after the income pass", {kPrinterReady}, "", kPrinterOff, "INCOME"},
  };
  bookMany(1, kMarch1, 1);
  bookMany(1, kMarch1, -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printer.taken.clear();
    printer.drops = 0;
    printer.statusScript = c.statusScript;
    printer.steadyStatus = kPrinterUnreachable;
    printer.missing = c.missing;
    term.atKeyWait.clear();
    term.key(Key::kEsc);
    // Called directly, since runReport drops the result: false tells the caller that the report
    // was given up.
    EXPECT_FALSE(writeReport(app, state, kMarch1, "TESTKASSE", Listing::AllMovements,
                             ReportDevice::Printer, kMarch31, Totals::Shown));
    EXPECT_TRUE(term.done()) << "Esc alone ends the wait";
    ASSERT_EQ(term.atKeyWait.size(), 1u);
    EXPECT_EQ(keyText(0, 23, 1, static_cast<int>(cp437::lit(c.message).size())), c.message);
    // After giving up, output is back on the screen, so that what the caller draws next does not
    // go to the printer.
    EXPECT_FALSE(con.device().isPrinter());
    EXPECT_EQ(printer.taken.find("Ausgaben"), std::string::npos) << "nothing more is printed";
    // Only whether printed is empty matters here: either no byte may have reached the printer, or
    // the income page must be there complete and ejected.
    if (c.printed.empty()) {
      EXPECT_EQ(printer.taken, "");
    } else {
      auto pages = paper(printer.taken);
      ASSERT_EQ(pages.size(), 2u);  // the income page, ejected before the wait
      EXPECT_EQ(listedTexts(pages[0]), std::vector<std::string>{"POSTEN 1"});
      EXPECT_EQ(printer.taken.substr(printer.taken.size() - 2), "\f\r");
    }
  }
}

// The text is written in pieces because a hex escape takes in every hex digit after it: the E
// after \x1b and the FF after \x0c would otherwise become part of the escape.
TEST_F(ReportWriter, ControlBytesInTextsAndNamesReachThePaperAsBlanks) {
  // A table and a name written by another program.
  book(kMarch1, 1,
       std::string("ESC\x1b"
                   "E\x0c"
                   "FF\x7f\r\nX"),
       10, 10, 0, 3);
  runReport(1, 1, 1, kMarch1, kMarch31, "KAS\x07SE\x1b");
  // writeReport does not eject the last page itself, so the test does it as a caller would.
  con.device().eject();
  std::size_t controls = 0;
  // CR, LF and FF are left out of the count, being the report's own layout. If one came through
  // from the text, the comparison of the listed text below would catch it.
  for (unsigned char b : printer.taken)
    controls += (b < 0x20 || b == 0x7F) && b != '\r' && b != '\n' && b != '\f';
  EXPECT_EQ(controls, 0u);
  auto pages = paper(printer.taken);
  ASSERT_GE(pages.size(), 1u);
  EXPECT_EQ(paperAt(pages[0], 1, 4, 8), "KAS SE  ");
  // Each control byte becomes one blank, so the length is kept: DEL, CR and LF give the three
  // blanks before the X.
  EXPECT_EQ(listedTexts(pages[0]), std::vector<std::string>{"ESC E FF   X"});
}

TEST_F(ReportWriter, PrinterPageBreaksAndRoomForTheClosingBlock) {
  struct Case {
    const char* name;
    int income, expense;
    // Page of the income block's "von: " and its row; page and row of the
    // expense block.
    std::size_t incomePage;
    int incomeVon;
    std::size_t expensePage;
    int expenseVon;
    std::size_t pages;
  };
  // On paper the income block's total may stand no lower than row 55. 41 lines end on row 44 and
  // 44 + 11 = 55 fits; 42 lines would need row 56, so the block moves to a new page and its range
  // to row 3. Expense lines may run down to row 60, which is 57 of them from row 4.
  const Case cases[] = {
      {"last income line on row 44: block on the same page", 41, 0, 0, 46, 1, 5, 2},
      {"last income line on row 45: the page is ejected first", 42, 0, 1, 3, 2, 5, 3},
      {"income page full at row 55: block alone", 52, 0, 1, 3, 2, 5, 3},
      {"one more: heading rows on the new page", 53, 0, 1, 6, 2, 5, 3},
      {"expense page holds rows 4 to 60", 0, 57, 0, 5, 2, 3, 3},
      {"expense line 58 goes to the next page", 0, 58, 0, 5, 2, 6, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bookings of the case before would add to the line counts that the expected rows rest on.
    removeBookings();
    bookMany(c.income, kMarch1, 1);
    bookMany(c.expense, kMarch1, -1);
    printer.taken.clear();
    runReport(1, 1, 1, kMarch1, kMarch31);
    // Ends the expense page with an FF as well, so that every page counts alike and the empty one
    // behind it can be dropped.
    con.device().eject();
    auto pages = paper(printer.taken);
    pages.pop_back();  // after the last FF
    ASSERT_EQ(pages.size(), c.pages);
    EXPECT_EQ(paperAt(pages[c.incomePage], c.incomeVon, 4, 13), "von: 01.03.91");
    // The row of net and VAT totals lies seven below the start of the range, so this also shows
    // that the block was not split between pages.
    EXPECT_EQ(paperAt(pages[c.incomePage], c.incomeVon + 7, 4, 17), "Gesamt Netto Ein:");
    EXPECT_EQ(paperAt(pages[c.expensePage], c.expenseVon, 4, 13), "von: 01.03.91");
    EXPECT_EQ(paperAt(pages[c.expensePage], c.expenseVon + 7, 4, 17), "Gesamt Netto Aus:");
    // No page runs past row 60.
    for (const auto& p : pages)
      EXPECT_LE(p.size(), 61u);
  }
}

TEST_F(ReportWriter, FailedPrinterWriteAsksAndWritesAgainFromTheFailedByte) {
  bookMany(1, kMarch1, 1);
  // CR LF, the blank before (1, 1) and the blank itself, two blanks up to
  // column 4: write 6 is the "T" of the heading.
  printer.failingWrites = {6};
  term.key(Key::kEnter);  // NEIN is highlighted first: go on
  runReport(1, 1, 1, kMarch1, kMarch31);
  EXPECT_TRUE(term.done());
  ASSERT_EQ(term.atKeyWait.size(), 1u);
  EXPECT_NE(keyRow(0, 23).find("Druckerfehler !!  Abbruch ?"), std::string::npos);
  // Nothing lost, nothing twice.
  EXPECT_EQ(printer.taken.substr(0, 17), "\r\n    TESTKASSE\r\n");
  EXPECT_EQ(listedTexts(paper(printer.taken)[0]), std::vector<std::string>{"POSTEN 1"});
}

TEST_F(ReportWriter, AnsweringJaToAPrinterErrorEndsTheProgram) {
  bookMany(1, kMarch1, 1);
  printer.failingWrites = {6};
  term.type("J");
  // JA leaves writeReport by an exception instead of a result, so nothing after the call would
  // run.
  EXPECT_THROW(runReport(1, 1, 1, kMarch1, kMarch31), ProgramEnd);
  // The six bytes taken before the failing write; the T is not tried again.
  EXPECT_EQ(printer.taken, "\r\n    ");
}

}  // namespace
}  // namespace tavo3::test
