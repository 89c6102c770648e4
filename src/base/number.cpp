// Numbers: display, masks and the stored text of numeric fields. Rounding
// works on the decimal digits of the value (16 significant, as the stored
// form keeps them), so halves round away from zero the way a user counts,
// not the way binary fractions happen to fall (1.675 -> 1.68).
#include "base/number.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavo3 {

namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// round(|value| * 10^decimals) as the 16-digit rule below gives it, found
// without formatting when that is certain: x = |value| * 10^decimals below
// 1e14 is computed within 0.011 of the exact product, and the 16-digit
// rounding moves it by at most 0.005, so an x within 0.4 of an integer n
// rounds to n whatever the digits beyond. Amounts read from fields, which
// sit a hair off their two decimals, always take this path; anything else
// is left to the full rule.
bool fastRounded(double value, int decimals, long long& n) {
  const double x = std::fabs(value) * kPow10[decimals];
  if (!(x < 1e14)) return false;
  const double r = std::floor(x + 0.5);
  if (std::fabs(x - r) > 0.4) return false;
  n = static_cast<long long>(r);
  return true;
}

// The common case, every amount of a report line: the rounded integer
// `fast` (|value| * 10^decimals) as fixed-point text, written backwards so
// that it ends just before `end`, without a temporary string; its start.
// At most 22 characters.
char* fastFixedText(double value, int decimals, long long fast, char* end) {
  char* p = end;
  if (decimals == 2) {
    // An amount: two digits at a time, the cents first.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto pair = [&](unsigned long long two) {
      p -= 2;
      std::memcpy(p, kPairs + 2 * two, 2);
    };
    unsigned long long n = static_cast<unsigned long long>(fast);
    pair(n % 100);
    *--p = '.';
    for (n /= 100; n >= 100; n /= 100)
      pair(n % 100);
    if (n >= 10)
      pair(n);
    else
      *--p = static_cast<char>('0' + n);
    if (value < 0 && fast != 0) *--p = '-';
    return p;
  }
  int written = 0;
  for (unsigned long long n = static_cast<unsigned long long>(fast); n != 0 || written <= decimals;
       n /= 10) {
    if (written == decimals && decimals > 0) *--p = '.';
    *--p = static_cast<char>('0' + n % 10);
    ++written;
  }
  if (value < 0 && fast != 0) *--p = '-';
  return p;
}

// |value| rounded to `decimals` places, as fixed-point text with a leading
// "0" below 1 and a "-" only when the rounded value is not zero.
std::string fixedText(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 15);
  long long fast = 0;
  if (std::isfinite(value) && value != 0 && fastRounded(value, decimals, fast)) {
    char buf[40];
    return std::string(fastFixedText(value, decimals, fast, buf + sizeof buf), buf + sizeof buf);
  }
  std::string digits;  // round(|value| * 10^decimals) in decimal
  if (value == 0 || !std::isfinite(value)) {
    digits.assign(1, '0');
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15e", std::fabs(value));
    // buf: d.ddddddddddddddde[+-]XX -> 16 significant digits and an exponent.
    std::string sig;
    sig += buf[0];
    sig.append(buf + 2, 15);
    int exponent = std::atoi(buf + 18);
    long keep = static_cast<long>(exponent) + 1 + decimals;  // digits left of the cut
    if (keep >= 16) {
      digits = sig + std::string(static_cast<std::size_t>(keep - 16), '0');
    } else if (keep < 0) {
      digits.assign(1, '0');
    } else {
      digits = sig.substr(0, static_cast<std::size_t>(keep));
      bool up = sig[static_cast<std::size_t>(keep)] >= '5';
      if (digits.empty()) digits.assign(1, '0');
      if (up) {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9')
          digits[i--] = '0';
        if (i < 0)
          digits.insert(digits.begin(), '1');
        else
          ++digits[i];
      }
    }
  }
  auto nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? "0" : digits.substr(nz);
  bool zero = digits == "0";
  if (static_cast<int>(digits.size()) < decimals + 1)
    digits.insert(0, static_cast<std::size_t>(decimals + 1) - digits.size(), '0');
  if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  if (value < 0 && !zero) digits.insert(0, 1, '-');
  return digits;
}

// Right-aligned in `width`; a text that does not fit shows as stars over the
// whole width, so a column never shifts and a too-large number never passes
// for a smaller one.
std::string fitRight(const std::string& text, int width) {
  if (width <= 0) return text;
  auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return std::string(w, '*');
  std::string out(w, ' ');
  out.replace(w - text.size(), text.size(), text);
  return out;
}

}  // namespace

Number Number::operator+(const Number& o) const {
  return computed(value_ + o.value_, std::min(9, std::max(decimals_, o.decimals_)));
}

std::string Number::display() const {
  return fitRight(fixedText(value_, decimals_), width());
}

double roundStored(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  const int d = std::clamp(decimals, 0, 15);
  long long n = 0;
  if (value != 0 && fastRounded(value, d, n)) {
    // n / 10^d with both exact is the correctly rounded value of the text,
    // which is what reading the text back gives.
    if (n == 0) return 0.0;
    const double v = static_cast<double>(n) / kPow10[d];
    return value < 0 ? -v : v;
  }
  return std::strtod(fixedText(value, decimals).c_str(), nullptr);
}

std::optional<std::string> numericFieldText(double value, int width, int decimals) {
  if (!std::isfinite(value)) return std::nullopt;
  std::string t = fixedText(value, decimals);
  if (static_cast<int>(t.size()) > width) return std::nullopt;
  return std::string(static_cast<std::size_t>(width) - t.size(), ' ') + t;
}

bool fitsNumericField(double value, int width, int decimals) {
  if (!std::isfinite(value)) return false;
  const int d = std::clamp(decimals, 0, 15);
  const auto digitCount = [](long long n) {
    int digits = 0;
    for (; n != 0; n /= 10)
      ++digits;
    return digits;
  };
  long long n = 0;
  if (value != 0 && !fastRounded(value, d, n)) {
    // Within 0.1 of a half: the text rounds to one of the two whole numbers
    // around it (by fastRounded's bounds), and where both have as many
    // digits its length is known without the long rounding.
    const double x = std::fabs(value) * kPow10[d];
    const long long low = x < 1e14 ? static_cast<long long>(std::floor(x)) : 0;
    if (low < 1 || digitCount(low) != digitCount(low + 1))
      return static_cast<int>(fixedText(value, decimals).size()) <= width;
    n = low;
  }
  // The length of the text: the digits, at least one more than the
  // decimals, the point and a sign for a value not rounded to zero.
  const int length =
      std::max(digitCount(n), d + 1) + (d > 0 ? 1 : 0) + (value < 0 && n != 0 ? 1 : 0);
  return length <= width;
}

namespace {

// The general read: the number's text collected and handed to strtod. Only
// texts of more than 15 digits come here.
double parseLongNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  std::string num;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) num += text[i++];
  bool point = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      num += ch;
    } else if (ch == '.' && !point) {
      num += ch;
      point = true;
    } else {
      break;
    }
  }
  const double v = std::strtod(num.c_str(), nullptr);
  return v == 0 ? 0.0 : v;  // no negative zero from "-0"
}

}  // namespace

#if defined(__SSE2__)
namespace {

// Eight digit values (0..9, the first the most significant) as a number.
std::uint64_t eightDigits(std::uint64_t v) {
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  return ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
}

// A numeric field as the table stores it, 8 to 16 bytes: blanks, a sign,
// at most 15 digits with at most one point up to the end, read without a
// loop over its bytes (an amount's count of blanks and digits varies from
// line to line, and every branch on it is a guess). false for any other
// text: the loop below reads it.
bool readField(std::string_view text, long long& m, int& decimals, bool& negative) {
  // Right-aligned in 16 bytes behind blanks, made in registers from the
  // text's first and last eight bytes (where they overlap, both hold the
  // same bytes).
  const std::size_t n = text.size();
  std::uint64_t head, tail;
  std::memcpy(&head, text.data(), 8);
  std::memcpy(&tail, text.data() + n - 8, 8);
  const unsigned front = static_cast<unsigned>(16 - n) * 8;
  const unsigned __int128 padding = ((static_cast<unsigned __int128>(1) << front) - 1) &
                                    (~static_cast<unsigned __int128>(0) / 0xFF * ' ');
  const unsigned __int128 bytes = (static_cast<unsigned __int128>(tail) << 64) |
                                  (static_cast<unsigned __int128>(head) << front) | padding;
  const __m128i v = _mm_set_epi64x(static_cast<long long>(bytes >> 64),
                                   static_cast<long long>(static_cast<std::uint64_t>(bytes)));
  const auto mask = [&](char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
  };
  const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(isDigit));
  const unsigned blanks = mask(' '), minus = mask('-'), plus = mask('+'), point = mask('.');
  if (blanks == 0xFFFF) return false;
  // Blanks only before the first other byte, a sign only right there.
  const int first = __builtin_ctz(~blanks);
  if (blanks != (1u << first) - 1) return false;
  const unsigned signs = minus | plus;
  if (signs != 0 && signs != 1u << first) return false;
  const unsigned body = 0xFFFFu & ~((1u << (first + (signs ? 1 : 0))) - 1);
  // At most one point, at most 15 digits (not all 16 bytes): tested
  // without a count of bits, which plain x86-64 has no instruction for.
  if ((digits | point) != body || (digits & point) != 0 || (point & (point - 1)) != 0 ||
      digits == 0xFFFF)
    return false;
  negative = minus != 0;
  // The digits' values, every other byte 0; the point taken out by moving
  // the bytes before it one place on.
  const __m128i values = _mm_and_si128(_mm_sub_epi8(v, _mm_set1_epi8('0')), isDigit);
  unsigned __int128 x;
  std::memcpy(&x, &values, sizeof x);
  decimals = 0;
  if (point != 0) {
    const int at = __builtin_ctz(point);
    decimals = 15 - at;
    const unsigned __int128 below = (static_cast<unsigned __int128>(1) << (8 * at)) - 1;
    x = ((x & below) << 8) | (x & ~(below | (below + 1) * 0xFF));
  }
  const auto high = static_cast<std::uint64_t>(x), low = static_cast<std::uint64_t>(x >> 64);
  m = static_cast<long long>(eightDigits(high) * 100000000 + eightDigits(low));
  return true;
}

}  // namespace
#endif

double parseNumber(std::string_view text) {
#if defined(__SSE2__)
  if (text.size() >= 8 && text.size() <= 16) {
    long long m = 0;
    int decimals = 0;
    bool negative = false;
    if (readField(text, m, decimals, negative)) {
      if (m == 0) return 0.0;
      const double v = static_cast<double>(m) / kPow10[decimals];
      return negative ? -v : v;
    }
  }
#endif
  // Every report line reads three or four amounts, so this reads the digits
  // in one pass without collecting them. Up to 15 digits with at most 15
  // decimals: mantissa and power of ten are both exact doubles, so their
  // quotient is the correctly rounded value, the same that strtod gives.
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p == ' ')
    ++p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  long long m = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; p != end; ++p) {
    const char ch = *p;
    if (ch >= '0' && ch <= '9') {
      if (++digits > 15) return parseLongNumber(text);
      m = m * 10 + (ch - '0');
      decimals += point;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (m == 0) return 0.0;  // also no digit at all, and no negative zero
  // A whole number needs no division (by 1, which changes nothing).
  const double v =
      decimals == 0 ? static_cast<double>(m) : static_cast<double>(m) / kPow10[decimals];
  return negative ? -v : v;
}

namespace {

int maskDecimals(std::string_view mask) {
  auto point = mask.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(mask.size() - point - 1);
}

}  // namespace

std::optional<std::size_t> formatNumberMaskTo(double value, std::string_view mask, char* out,
                                              std::size_t capacity) {
  const std::size_t width = mask.size();
  const int decimals = maskDecimals(mask);
  long long fast = 0;
  // fixedText's own quick path, and a mask of places (fitRight's width > 0).
  if (width == 0 || width > capacity || decimals > 15) return std::nullopt;
  if (!std::isfinite(value) || value == 0 || !fastRounded(value, decimals, fast))
    return std::nullopt;
  char buf[40];
  const char* const end = buf + sizeof buf;
  const char* text = fastFixedText(value, decimals, fast, buf + sizeof buf);
  const auto length = static_cast<std::size_t>(end - text);
  if (length > width) {
    std::fill(out, out + width, '*');
  } else {
    std::fill(out, out + (width - length), ' ');
    std::copy(text, end, out + (width - length));
  }
  return width;
}

std::string formatNumberMask(double value, std::string_view mask) {
  // The quick path first, so that every caller (and test) of this one goes
  // through the path a report line takes.
  char buf[64];
  if (auto n = formatNumberMaskTo(value, mask, buf, sizeof buf)) return std::string(buf, *n);
  return fitRight(fixedText(value, maskDecimals(mask)), static_cast<int>(mask.size()));
}

}  // namespace tavo3
