// Numbers: display widths, stored rounding, field texts, parsing and masks.
#include "base/number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

namespace tavo3 {
namespace {

TEST(NumberDisplay, WidthsAndDecimals) {
  struct Case {
    Number n;
    std::string expected;
  };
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
  Number sum = Number(1.5, 5, 1) + Number(2.25, 6, 2);
  EXPECT_FALSE(sum.hasWidth());
  EXPECT_EQ(sum.decimals(), 2);
  EXPECT_EQ(sum.width(), 13);
  EXPECT_EQ(sum.display(), "         3.75");
  Number diff = Number::integer(10) + Number(-0.125, 6, 3);
  EXPECT_EQ(diff.decimals(), 3);
  EXPECT_DOUBLE_EQ(diff.value(), 9.875);
  EXPECT_EQ(diff.display(), "         9.875");
  EXPECT_EQ((Number::computed(1, 12) + Number::integer(1)).decimals(), 9);
}

TEST(RoundStored, SixteenDigitsThenHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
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
  EXPECT_FALSE(std::signbit(roundStored(-0.001, 2))) << "a rounded zero has no sign";
}

TEST(NumericFieldText, RightAlignedExactDecimalsOrDoesNotFit) {
  struct Case {
    double value;
    int width, decimals;
    std::optional<std::string> expected;
  };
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
  for (const auto& c : cases) {
    EXPECT_EQ(numericFieldText(c.value, c.width, c.decimals), c.expected)
        << c.value << " in " << c.width << "/" << c.decimals;
    EXPECT_EQ(fitsNumericField(c.value, c.width, c.decimals), c.expected.has_value())
        << c.value << " in " << c.width << "/" << c.decimals;
  }
}

// The quick answer whether a value fits is the text's answer, also for
// quotients near a half (the long rounding), values that round to zero
// and the widths at the edge.
TEST(NumericFieldText, FitsWhereItHasAText) {
  std::mt19937_64 rng(5);
  const double specials[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, -0.0, 1e300, -1e-300};
  for (const double v : specials)
    for (int width = 0; width <= 14; ++width)
      EXPECT_EQ(fitsNumericField(v, width, 2), numericFieldText(v, width, 2).has_value()) << v;
  for (int i = 0; i < 200000; ++i) {
    const int decimals = static_cast<int>(rng() % 6) - 1;  // -1: clamped to 0
    const int width = static_cast<int>(rng() % 16);
    const double gross =
        static_cast<double>(static_cast<long long>(rng() % 2000000000000ULL) - 1000000000000LL) /
        std::pow(10.0, static_cast<double>(rng() % 8));
    const double value = i % 2 ? gross : gross / (1.0 + static_cast<double>(rng() % 250) / 1000.0);
    EXPECT_EQ(fitsNumericField(value, width, decimals),
              numericFieldText(value, width, decimals).has_value())
        << value << " in " << width << "/" << decimals;
  }
}

TEST(ParseNumber, FromFirstNonBlankToFirstCharacterThatCannotContinue) {
  struct Case {
    const char* text;
    double expected;
  };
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

// The general read the one-pass parse replaces: the number's text (blanks,
// a sign, digits and one point) handed to strtod, negative zero as zero.
double generalRead(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  std::string num;
  if (text[i] == '-' || text[i] == '+') num += text[i++];
  bool point = false, digit = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      digit = true;
    } else if (ch != '.' || point) {
      break;
    } else {
      point = true;
    }
    num += ch;
  }
  if (!digit) return 0;
  const double v = std::strtod(num.c_str(), nullptr);
  return v == 0 ? 0.0 : v;
}

// Bit for bit: a report sums what the parse gives, so even the last binary
// digit must be what strtod gives.
void expectSameBits(std::string_view text) {
  const double fast = parseNumber(text), general = generalRead(text);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(general))
      << '"' << text << "\" reads " << fast << ", strtod " << general;
}

TEST(ParseNumber, OnePassReadGivesTheSameDoubleAsStrtod) {
  const char* const stored[] = {
      "",
      "            ",
      "        0.00",
      "       -0.00",
      "       -0",
      "        0.01",
      "       -0.01",
      "       12.50",
      "    -1234.56",
      "999999999.99",
      "-99999999.99",
      " 0.1",
      "19.0",
      "   7",
      "  -7",
      "+5",
      ".5",
      "-.50",
      "1.",
      "-.",
      ".",
      "-",
      "1e3",
      "1.5e-3",
      "12a3",
      "1.2.3",
      "1 2",
      "5-",
      "--1",
      "  0.1000000000000000",        // 16 digits: the general read
      "123456789012345",             // 15 digits, the most the one pass reads
      "1234567890123456",            // 16
      "-12345678901234567890.125",   // far beyond
      "0.123456789012345",           // 15 decimals
      "0.0000000000000001",          // 16 decimals
      "000000000000000000000000.5",  // leading zeros count as digits
      "\t1",
      "12.5 ",   // a blank after the number
      "- 5",     // and between the sign and the digits
      "\23212",  // a byte above 0x7F (0x9A) before the digits
      "1\232",   // and after them
      "  +.",
      "123456789012345.",  // 16 bytes: 15 digits and the point last
      ".123456789012345",  // and first
      "-12345678901234.5",
      " 123456789012.345",  // 17 bytes
  };
  for (const char* t : stored)
    expectSameBits(t);

  // Amounts as the table stores them: right-aligned in their width with
  // 0 to 4 decimals, of every size that fits.
  std::mt19937_64 rng(17);
  for (int i = 0; i < 50000; ++i) {
    const int decimals = static_cast<int>(rng() % 5);
    const int width = decimals + 2 + static_cast<int>(rng() % 13);
    const long long limit = static_cast<long long>(std::pow(10.0, width - decimals - 1));
    const long long units =
        static_cast<long long>(rng() %
                               static_cast<unsigned long long>(
                                   limit * static_cast<long long>(std::pow(10.0, decimals)))) *
        (rng() % 3 == 0 ? -1 : 1);
    const double value = static_cast<double>(units) / std::pow(10.0, decimals);
    if (auto text = numericFieldText(value, width, decimals)) expectSameBits(*text);
  }
}

// Amounts read back from a 12/2 field and shown through the report's mask
// print the stored cents, whatever the binary fraction of the value.
TEST(FormatNumberMask, StoredAmountsPrintTheirCents) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 50000; ++i) {
    const long long cents =
        static_cast<long long>(rng() % 100000000000ULL) * (rng() % 2 ? -1 : 1) / (i % 3 ? 1 : 997);
    const long long whole = std::llabs(cents) / 100, part = std::llabs(cents) % 100;
    std::string expected = (cents < 0 ? "-" : "") + std::to_string(whole) + "." +
                           (part < 10 ? "0" : "") + std::to_string(part);
    if (expected.size() > 12) expected = std::string(12, '*');
    expected.insert(0, 12 - expected.size(), ' ');
    const std::string stored = *numericFieldText(static_cast<double>(cents) / 100, 13, 2);
    EXPECT_EQ(formatNumberMask(parseNumber(stored), "999999999.99"), expected) << stored;
  }
}

}  // namespace
}  // namespace tavo3
