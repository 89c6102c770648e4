// Numbers: display widths, stored rounding, field texts, parsing and masks.
#include "engine/values/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace tavo3 {
namespace {

TEST(NumberDisplay, WidthsAndDecimals) {
  struct Case {
    Number n;
    std::string expected;
  };
  // The sign follows the rounded value: -0.004 shows as 0.00 without a minus, -0.005 as -0.01.
  // 12345678901 has eleven digits for ten places, so the whole width turns to stars.
  const Case cases[] = {
      {Number::integer(7), "         7"},
      {Number(7, 12, 1), "         7.0"},
      {Number::integer(-7), "        -7"},
      {Number::integer(0), "         0"},
      {Number::computed(7.5, 2), "         7.50"},  // no width: 10 + point + 2
      {Number::computed(3, 0), "         3"},
      {Number(0.5, 5, 2), " 0.50"},
      {Number(-0.004, 6, 2), "  0.00"},
      {Number(-0.005, 6, 2), " -0.01"},
      // An integer part wider than the width shows as stars.
      {Number::integer(12345678901.0), "**********"},
      {Number(100, 2, 0), "**"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.n.display(), c.expected) << c.n.value() << " w" << c.n.width();
}

TEST(NumberDisplay, ArithmeticHasNoWidthAndTheLargerDecimals) {
  // The operands' widths 5 and 6 are dropped. The sum keeps the larger decimals, 2, and width()
  // answers 13: ten integer places, the point and two decimals.
  Number sum = Number(1.5, 5, 1) + Number(2.25, 6, 2);
  EXPECT_FALSE(sum.hasWidth());
  EXPECT_EQ(sum.decimals(), 2);
  EXPECT_EQ(sum.width(), 13);
  EXPECT_EQ(sum.display(), "         3.75");
  Number diff = Number::integer(10) + Number(-0.125, 6, 3);
  EXPECT_EQ(diff.decimals(), 3);
  EXPECT_DOUBLE_EQ(diff.value(), 9.875);
  EXPECT_EQ(diff.display(), "         9.875");
  // Twelve decimals come out as nine, the cap on what a result keeps.
  EXPECT_EQ((Number::computed(1, 12) + Number::integer(1)).decimals(), 9);
}

TEST(RoundStored, SixteenDigitsThenHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  // Rounding to 16 digits first removes binary noise: 1.005 is held slightly below itself and
  // would give 1.00, but in 16 digits it is 1.005 again and gives 1.01. 0.004999 is truly below
  // the half and goes to 0.
  const Case cases[] = {
      {2.01 / 1.2, 2, 1.68},  // 1.67499999... in binary, 1.675 in 16 digits
      {0.005, 2, 0.01},
      {-0.005, 2, -0.01},
      {1.005, 2, 1.01},
      {2.5, 0, 3},
      {-2.5, 0, -3},
      {0.125, 2, 0.13},
      {-0.125, 2, -0.13},
      {1234.5678, 1, 1234.6},
      {0, 2, 0},
      {1e-20, 2, 0},
      {99.995, 2, 100},
      {0.004999, 2, 0},
      {-0.001, 2, 0},
      {999999999.994, 2, 999999999.99},
      {123456789012.345, 2, 123456789012.35},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(roundStored(c.value, c.decimals), c.expected)
        << c.value << " to " << c.decimals;
  // Needs its own check because EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal.
  EXPECT_FALSE(std::signbit(roundStored(-0.001, 2))) << "a rounded zero has no sign";
}

TEST(NumericFieldText, RightAlignedExactDecimalsOrDoesNotFit) {
  struct Case {
    double value;
    int width, decimals;
    std::optional<std::string> expected;
  };
  // Sign, point and decimals all use up width. 1000000000 and -100000000 each need 13 characters
  // with two decimals, so neither fits 12 and the result is nullopt, not stars.
  const Case cases[] = {
      {999999999.99, 12, 2, "999999999.99"},
      {-99999999.99, 12, 2, "-99999999.99"},
      {1000000000, 12, 2, std::nullopt},
      {-100000000, 12, 2, std::nullopt},
      {-0.001, 12, 2, "        0.00"},
      {0.5, 12, 2, "        0.50"},
      {-0.5, 12, 2, "       -0.50"},
      {2.01 / 1.2, 6, 2, "  1.68"},
      {-0.005, 5, 2, "-0.01"},
      {0.005, 4, 2, "0.01"},
      {123.456, 8, 1, "   123.5"},
      {0, 4, 1, " 0.0"},
      {7, 3, 0, "  7"},
      {7, 1, 0, "7"},
      {9.5, 1, 0, std::nullopt},  // rounds to 10
      {-1, 1, 0, std::nullopt},
      {14, 4, 1, "14.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(numericFieldText(c.value, c.width, c.decimals), c.expected)
        << c.value << " in " << c.width << "/" << c.decimals;
}

TEST(ParseNumber, FromFirstNonBlankToFirstCharacterThatCannotContinue) {
  struct Case {
    const char* text;
    double expected;
  };
  // One leading sign and one point are accepted; a second of either ends the number, so 1.2.3
  // gives 1.2 and --1 gives 0. An e is no exponent: 1e5 gives 1. Text without a number gives 0.
  const Case cases[] = {
      {"", 0},      {"     ", 0},   {"  12.50", 12.5}, {"-3.25", -3.25},
      {"12a3", 12}, {"1.2.3", 1.2}, {" -", 0},         {"+5", 5},
      {"1 2", 1},   {".5", 0.5},    {"  -0.00", 0},    {"5-", 5},
      {"abc", 0},   {"  7.", 7},    {"-.25", -0.25},   {"   999999999.99", 999999999.99},
      {"--1", 0},   {"1e5", 1},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(parseNumber(c.text), c.expected) << '"' << c.text << '"';
}

TEST(FormatNumberMask, RoundedRightAlignedStarsWhenTooWide) {
  struct Case {
    double value;
    const char* mask;
    const char* expected;
  };
  // The mask's length is the width, and the places after its point are the decimals. The fit is
  // tested after rounding: 999999999.995 becomes 1000000000.00, needs thirteen places and gives
  // twelve stars. A minus takes a place too, so -1 does not fit the mask 9.
  const Case cases[] = {
      {7, "99.9", " 7.0"},
      {0.05, "99.9", " 0.1"},
      {-0.05, "99.9", "-0.1"},
      {-0.04, "99.9", " 0.0"},
      {14, "99.9", "14.0"},
      {-9.9, "99.9", "-9.9"},
      {123, "99.9", "****"},
      {-9.96, "99.9", "****"},  // -10.0 needs five places
      {5, "9", "5"},
      {0, "9", "0"},
      {10, "9", "*"},
      {-1, "9", "*"},
      {1234.5, "999999999.99", "     1234.50"},
      {-1234.565, "999999999.99", "    -1234.57"},
      {0.005, "999999999.99", "        0.01"},
      {-0.005, "999999999.99", "       -0.01"},
      {0, "999999999.99", "        0.00"},
      {999999999.994, "999999999.99", "999999999.99"},
      {999999999.995, "999999999.99", "************"},
      {-99999999.99, "999999999.99", "-99999999.99"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatNumberMask(c.value, c.mask), c.expected) << c.value << " " << c.mask;
}

}  // namespace
}  // namespace tavo3
