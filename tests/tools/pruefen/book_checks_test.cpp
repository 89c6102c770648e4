// The cash-book and plausibility checks as a table of cases.
#include "pruefen/book_checks.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tavo3::pruefen {
namespace {

// The cases' bookings, held for the whole run as the replay holds them.
const Booking* held(Booking b) {
  // A deque keeps its elements where they are when more are appended at the end, so the pointers
  // handed out here stay valid for the whole run; a vector would move its bookings as it grew.
  // Nothing is taken out of it.
  static std::deque<Booking> all;
  return &all.emplace_back(std::move(b));
}

// The strings become the stored fields in table order, DATUM to MWST. `brutto` fills both BRUTTO
// and NETTO, so a case that passes a `vat` has amounts that do not add up; that does not matter
// here because checkAmounts is not among the checks these cases run. Cases that leave `recorded`
// empty expect no finding about late recording.
CheckedBooking booking(std::uint32_t recno, const char* date, const char* quelle, const char* text,
                       const char* brutto, const char* recorded = "", const char* vat = "0.00") {
  CheckedBooking b;
  b.recno = recno;
  b.booking = held(journal::bookingFromStored({date, quelle, text, brutto, brutto, vat, "1"}));
  b.recordedAt = recorded;
  return b;
}

// Filled by position, so the order of the members is the order of the braces in each case. `name`
// has to identify a failing case, because the generated test names are only numbers.
struct Case {
  const char* name;
  std::vector<CheckedBooking> bookings;
  CashOptions options;
  // The record numbers named by findings, in order, and a piece of each text.
  std::vector<std::pair<std::uint32_t, const char*>> expected;
};

class BookChecks : public ::testing::TestWithParam<Case> {};

TEST_P(BookChecks, FindExactlyTheExpected) {
  const Case& c = GetParam();
  // Cash-book findings come first and plausibility findings are appended, so `expected` must list
  // them in that order. The days allowed for accounts serve a second time as the span in which an
  // internal movement needs its counterpart: with 10 days, -300.00 on 05.01. and 300.00 on 08.01.
  // belong together, while -70.00 on 05.01. and 70.00 on 16.01. are 11 days apart.
  auto found = checkCashBook(c.bookings, c.options);
  for (auto& f : checkPlausibility(c.bookings, c.options.graceDaysAccount))
    found.push_back(std::move(f));
  // The sizes must agree before the loop, which uses the index of a finding on `expected` too. The
  // exact count also makes a case fail on a finding it did not expect.
  ASSERT_EQ(found.size(), c.expected.size()) << c.name;
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].satz, c.expected[i].first) << c.name << ": " << found[i].message;
    EXPECT_NE(found[i].message.find(c.expected[i].second), std::string::npos)
        << c.name << ": " << found[i].message;
  }
}

// By default cash may be recorded 1 day after its date and an account 10 days after, as the limits
// in the expected messages show.
const CashOptions kDefault{};
// Opening balances are in cents, one for each of the sources 1 to 3, followed by the days allowed
// for cash and for accounts. 5000 is 50.00, so the expense of 30.00 leaves 20.00.
const CashOptions kOpening{{5000, 0, 0}, 1, 10, {}, {}};
const CashOptions kLenient{{0, 0, 0}, 10, 10, {}, {}};
// 50.00 at the end of 05.01.: bookings up to that day are already in it.
const CashOptions kOpeningOnADay{{5000, 0, 0}, 1, 10, {"2026-01-05", "", ""}, {}};

INSTANTIATE_TEST_SUITE_P(
    Cases, BookChecks,
    ::testing::Values(
        Case{"below zero on one day, recovered the next",
             {booking(1, "2026-01-05", "1", "WARENEINKAUF", "-30.00"),
              booking(2, "2026-01-05", "1", "ERLOES", "10.00"),
              booking(3, "2026-01-06", "1", "ERLOES", "50.00")},
             kDefault,
             {{2, "05.01.2026 bei -20,00 EUR"}}},
        Case{"an income later the same day covers the expense",
             {booking(1, "2026-01-05", "1", "WARENEINKAUF", "-30.00"),
              booking(2, "2026-01-05", "1", "ERLOES", "40.00")},
             kDefault,
             {}},
        Case{"an opening balance covers it",
             {booking(1, "2026-01-05", "1", "WARENEINKAUF", "-30.00")},
             kOpening,
             {}},
        Case{"an opening balance at the end of a day holds the bookings up to it",
             {booking(1, "2026-01-05", "1", "ERLOES", "80.00"),
              booking(2, "2026-01-06", "1", "WARENEINKAUF", "-40.00"),
              booking(3, "2026-01-07", "1", "WARENEINKAUF", "-20.00")},
             kOpeningOnADay,
             {{3, "07.01.2026 bei -10,00 EUR"}}},
        Case{"date order, not record order",
             {booking(1, "2026-01-07", "2", "ERLOES", "100.00"),
              booking(2, "2026-01-06", "2", "WARENEINKAUF", "-1.00")},
             kDefault,
             {{2, "Kasse 2"}}},
        Case{"an account may go below zero",
             {booking(1, "2026-01-05", "4", "MIETE", "-900.00")},
             kDefault,
             {}},
        Case{"recorded 11 days after its date, with ten days allowed",
             {booking(1, "2026-01-01", "1", "ERLOES", "10.00", "2026-01-12T09:00:00.000+01:00"),
              booking(2, "2026-01-02", "1", "ERLOES", "10.00", "2026-01-12T09:00:00.000+01:00")},
             kLenient,
             {{1, "11 Tage nach dem Buchungsdatum (Frist 10 Tage für Kassen)"}}},
        Case{"cash daily, an account within ten days",
             {booking(1, "2026-01-01", "1", "ERLOES", "10.00", "2026-01-02T20:00:00.000+01:00"),
              booking(2, "2026-01-01", "2", "ERLOES", "10.00", "2026-01-03T09:00:00.000+01:00"),
              booking(3, "2026-01-01", "4", "MIETE", "-10.00", "2026-01-11T09:00:00.000+01:00"),
              booking(4, "2026-01-01", "5", "MIETE", "-10.00", "2026-01-12T09:00:00.000+01:00")},
             kDefault,
             {{2, "2 Tage nach dem Buchungsdatum (Frist 1 Tag für Kassen)"},
              {4, "11 Tage nach dem Buchungsdatum (Frist 10 Tage für Konten)"}}},
        Case{"dated after the day it was recorded",
             {booking(1, "2026-02-01", "1", "ERLOES", "10.00", "2026-01-31T23:59:00.000+01:00")},
             kDefault,
             {{1, "nach dem Erfassungstag 31.01.2026"}}},
        Case{"INTERNET is no internal movement",
             {booking(1, "2026-01-05", "4", "INTERNET GEBUEHR", "-20.00")},
             kDefault,
             {{1, "beginnt mit \"INTERN\""}}},
        Case{"an internal movement with its counterpart",
             {booking(1, "2026-01-05", "1", "INTERN", "-100.00"),
              booking(2, "2026-01-05", "4", "INTERN", "100.00"),
              booking(3, "2026-01-04", "1", "ERLOES", "200.00")},
             kDefault,
             {}},
        Case{"internal movements without counterpart: same source, same sign",
             {booking(1, "2026-01-05", "4", "INTERN", "-100.00"),
              booking(3, "2026-01-05", "4", "INTERN", "100.00"),
              booking(4, "2026-01-07", "5", "INTERN", "50.00"),
              booking(5, "2026-01-07", "6", "INTERN", "50.00")},
             kDefault,
             {{1, "ohne Gegenbuchung"},
              {3, "ohne Gegenbuchung"},
              {4, "ohne Gegenbuchung"},
              {5, "ohne Gegenbuchung"}}},
        Case{"cash reaches the bank days later; beyond the days it has no counterpart",
             {booking(5, "2026-01-01", "1", "ERLOES", "400.00"),
              booking(6, "2026-01-01", "2", "ERLOES", "100.00"),
              booking(1, "2026-01-05", "1", "INTERN", "-300.00"),
              booking(2, "2026-01-08", "4", "INTERN", "300.00"),
              booking(3, "2026-01-05", "2", "INTERN", "-70.00"),
              booking(4, "2026-01-16", "4", "INTERN", "70.00")},
             kDefault,
             {{3, "innerhalb von 10 Tagen"}, {4, "innerhalb von 10 Tagen"}}},
        Case{"an internal movement carries no VAT",
             {booking(3, "2026-01-01", "1", "ERLOES", "200.00"),
              booking(1, "2026-01-05", "1", "INTERN", "-119.00", "", "-19.00"),
              booking(2, "2026-01-05", "4", "INTERN", "119.00")},
             kDefault,
             {{1, "interne Umbuchung mit MWST -19,00 EUR"}}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// Bookings the journal took over or found changed: any rate their selector
// named, a German rate or a rate of their own, as the program computes it.
TEST(BookCheckAmounts, WithoutTheEntryThatComputedThemAnyRateThatGivesThem) {
  // Selector 3 stands at 19 today, and selector 2 has one recorded change between 7 and 7.5. The
  // cases for 119.00 and 107.50 draw on these two.
  RateHistory rates;
  rates.today(3, 19);
  rates.change(10, 2, 7, 7.5);
  // Date, source and text are fixed, so the cases differ only in amounts and selector. No entry
  // that computed the booking is named, which is what lets any fitting rate count.
  const auto at = [](const char* gross, const char* net, const char* vat, const char* mwst) {
    CheckedBooking b;
    b.recno = 1;
    b.booking = held(journal::bookingFromStored({"2020-08-15", "4", "X", gross, net, vat, mwst}));
    return b;
  };
  // For 1000.00 the VAT of 160.00 is 16 % of the gross, not of the net. Taken out of the gross, 19
  // % gives 159.66, 19.04 % gives 159.95 and 19.05 % gives 160.02, so no rate of two decimals
  // yields it. In the case 50.00 + 50.00 the rate would be 100 %. With selector 0 only the sum
  // counts: 40.00 + 10.00 = 50.00.
  const struct {
    const char* what;
    CheckedBooking booking;
    const char* finding;  // nullptr: none
  } cases[] = {
      {"today's rate", at("119.00", "100.00", "19.00", "3"), nullptr},
      {"a German rate of another year", at("116.00", "100.00", "16.00", "3"), nullptr},
      {"a rate the selector named before", at("107.50", "100.00", "7.50", "2"), nullptr},
      {"a rate of its own", at("110.70", "100.00", "10.70", "3"), nullptr},
      {"an expense", at("-119.00", "-100.00", "-19.00", "3"), nullptr},
      {"no rate gives them", at("1000.00", "840.00", "160.00", "3"), "zu keinem Steuersatz"},
      {"a rate beyond the rate field", at("100.00", "50.00", "50.00", "3"), "zu keinem Steuersatz"},
      {"they do not add up", at("119.00", "100.00", "19.01", "3"),
       "BRUTTO ist nicht NETTO + BMWST"},
      {"no rate chosen, the net kept", at("50.00", "40.00", "10.00", "0"), nullptr},
      {"no amounts", at("", "", "", "3"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = checkAmounts({c.booking}, rates);
    if (!c.finding) {
      // The message is built only when the expectation fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(found.empty()) << found.front().message;
    } else {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_NE(found[0].message.find(c.finding), std::string::npos) << found[0].message;
    }
  }
}

TEST(BookCheckValues, CentsAndEuro) {
  EXPECT_EQ(cents("-114.00"), -11400);
  EXPECT_EQ(cents("0.5"), 50);
  EXPECT_EQ(cents(""), 0);
  // Trailing characters make the whole text invalid instead of being cut off, whereas the empty
  // text above counts as zero.
  EXPECT_EQ(cents("1x"), std::nullopt);
  EXPECT_EQ(euro(-123450), "-1.234,50");
  EXPECT_EQ(euro(5), "0,05");
  // A day that the calendar lacks has no number. The numbers run on across months, so the last day
  // of February and the first of March differ by 1 in 2026, which is no leap year.
  EXPECT_EQ(dayNumber("2026-02-30"), std::nullopt);
  EXPECT_EQ(*dayNumber("2026-03-01") - *dayNumber("2026-02-28"), 1);
}

}  // namespace
}  // namespace tavo3::pruefen
