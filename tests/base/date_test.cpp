// Dates: day numbers, validation, the display and stored forms, the year
// window for two-digit years.
#include "base/date.h"

#include <gtest/gtest.h>

namespace tavo3 {
namespace {

// Checks the Date type: which days exist, their day numbers, the text forms, day arithmetic and
// order, and the century chosen for a two-digit year. fromYmd and parseStored return an optional,
// so an impossible day is told apart from the empty Date, which is a valid value of its own. Most
// expected dates are built with fromYmd, so the other tests lean on its validation and on the day
// numbers being right.
TEST(Date, FromYmdValidatesDays) {
  struct Case {
    int y, m, d;
    bool valid;
  };
  // The century rule shows in 29 February, which 1900 lacks and 2000 has. Years run from 1 to
  // 9999.
  const Case cases[] = {
      {2000, 1, 1, true},   {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false},
      {2000, 2, 29, true},  {1991, 2, 31, false}, {1991, 2, 28, true},  {2026, 4, 31, false},
      {2026, 4, 30, true},  {2026, 12, 31, true}, {2026, 13, 1, false}, {2026, 0, 1, false},
      {2026, 1, 0, false},  {2026, 1, 32, false}, {0, 1, 1, false},     {9999, 12, 31, true},
      {10000, 1, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Date::fromYmd(c.y, c.m, c.d).has_value(), c.valid) << c.d << "." << c.m << "." << c.y;
}

// The fixed numbers anchor the count, and the loop checks the steps between days. From 1970 to
// 2000 there are 30 * 365 + 7 leap days = 10957 days, and 2440588 + 10957 = 2451545.
TEST(Date, JulianDayNumbers) {
  EXPECT_EQ(Date::fromYmd(2000, 1, 1)->julian(), 2451545);
  EXPECT_EQ(Date::fromYmd(1858, 11, 17)->julian(), 2400001);
  EXPECT_EQ(Date::fromYmd(1970, 1, 1)->julian(), 2440588);
  // Every day from 1899 to 2101: components round-trip and days are
  // consecutive, so no month boundary or leap day is skipped or doubled.
  long expected = Date::fromYmd(1899, 1, 1)->julian();
  for (int y = 1899; y <= 2101; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= 31; ++d) {
        auto date = Date::fromYmd(y, m, d);
        // Days such as 31 April are passed over without raising expected, so 1 May must follow 30
        // April directly.
        if (!date) continue;
        ASSERT_EQ(date->julian(), expected) << d << "." << m << "." << y;
        ASSERT_EQ(date->year(), y);
        ASSERT_EQ(date->month(), m);
        ASSERT_EQ(date->day(), d);
        ++expected;
      }
}

// The display form drops the century and the stored form keeps it. An empty date gives eight
// blanks in both, the same width as a real one.
TEST(Date, DisplayAndStoredForms) {
  EXPECT_EQ(Date::fromYmd(2000, 1, 1)->display(), "01.01.00");
  EXPECT_EQ(Date::fromYmd(1991, 2, 28)->display(), "28.02.91");
  EXPECT_EQ(Date::fromYmd(2026, 12, 22)->display(), "22.12.26");
  EXPECT_EQ(Date().display(), "        ");
  EXPECT_EQ(Date::fromYmd(1991, 2, 28)->stored(), "19910228");
  EXPECT_EQ(Date::fromYmd(2026, 12, 5)->stored(), "20261205");
  EXPECT_EQ(Date().stored(), "        ");
  EXPECT_TRUE(Date().empty());
  EXPECT_EQ(Date().year(), 0);
}

TEST(Date, ParseStored) {
  EXPECT_EQ(Date::parseStored("19910228"), Date::fromYmd(1991, 2, 28));
  // Eight blanks are a successful parse that yields the empty date; the empty string further down
  // is a failure.
  EXPECT_EQ(Date::parseStored("        "), Date());
  // Length alone is not enough: "1991-2-2" and "2000 101" have eight characters but not eight
  // digits, and "19910231" has the digits but names no day.
  const char* bad[] = {"19910231", "1991022",  "199102281", "1991-2-2", "2000 101",
                       "0000 101", "20001301", "abcdefgh",  "",         "00000000"};
  for (const char* s : bad)
    EXPECT_FALSE(Date::parseStored(s).has_value()) << '"' << s << '"';
}

// Read one after the other as a walk reads them: each text its own date,
// the same text again the same date, whatever came before.
TEST(Date, ParseStoredInARow) {
  // The order of the rows matters, since it would expose a result carried over from the call
  // before. "1991030" is a prefix of its neighbours, and the last two rows differ only in the
  // century.
  const struct {
    const char* text;
    std::optional<Date> date;
  } row[] = {{"19910228", Date::fromYmd(1991, 2, 28)},
             {"19910228", Date::fromYmd(1991, 2, 28)},
             {"19910231", std::nullopt},
             {"19910231", std::nullopt},
             {"19910228", Date::fromYmd(1991, 2, 28)},
             {"        ", Date()},
             {"        ", Date()},
             {"19910301", Date::fromYmd(1991, 3, 1)},
             {"1991030", std::nullopt},
             {"19910301", Date::fromYmd(1991, 3, 1)},
             {"20910301", Date::fromYmd(2091, 3, 1)}};
  for (const auto& r : row)
    EXPECT_EQ(Date::parseStored(r.text), r.date) << '"' << r.text << '"';
}

TEST(Date, PlusDaysAndOrder) {
  Date feb28 = *Date::fromYmd(2024, 2, 28);
  EXPECT_EQ(feb28.plusDays(1), Date::fromYmd(2024, 2, 29));
  EXPECT_EQ(feb28.plusDays(2), Date::fromYmd(2024, 3, 1));
  EXPECT_EQ(Date::fromYmd(1999, 12, 31)->plusDays(1), Date::fromYmd(2000, 1, 1));
  EXPECT_EQ(Date::fromYmd(2000, 1, 1)->plusDays(-1), Date::fromYmd(1999, 12, 31));
  // An empty date stays empty when days are added, so it does not turn into a real day.
  EXPECT_TRUE(Date().plusDays(5).empty());
  EXPECT_LT(Date(), feb28);
  EXPECT_LT(feb28, *Date::fromYmd(2024, 3, 1));
}

// The result lies between 80 years before the current year and 19 after it, a span of 100 years
// that holds each two-digit year once. In 2026 that is 1946 to 2045, so 46 gives 1946 and 45 gives
// 2045; in 2081 it is 2001 to 2100, so 0 gives 2100.
TEST(Date, TwoDigitYearWindow) {
  struct Case {
    int yy, current, expected;
  };
  const Case cases[] = {
      {46, 2026, 1946}, {45, 2026, 2045}, {26, 2026, 2026}, {0, 2026, 2000}, {99, 2026, 1999},
      {91, 2026, 1991}, {20, 2000, 1920}, {19, 2000, 2019}, {0, 2000, 2000}, {99, 2000, 1999},
      {80, 2080, 2080}, {0, 2080, 2000},  {99, 2080, 2099}, {1, 2081, 2001}, {0, 2081, 2100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expandTwoDigitYear(c.yy, c.current), c.expected) << c.yy << " in " << c.current;
}

}  // namespace
}  // namespace tavo3
