// Text and number forms for the export files.
#include "text.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "base/cp437.h"
#include "base/number.h"
#include "base/utf8.h"

namespace tavo3::exporter {

namespace {

// The Unicode characters of Windows-1252 at 0x80..0x9F (0 where unused);
// 0xA0..0xFF are those of Latin-1.
constexpr std::array<char32_t, 32> kHigh{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII and 0xA0..0xFF keep their value; the rest is looked up in kHigh, where the index gives the
// byte: 0x20AC at index 0 becomes 0x80. The zeros there match nothing, because a 0 has already
// returned as ASCII. What has no place becomes '?'.
char to1252(char32_t ch) {
  if (ch < 0x80) return static_cast<char>(ch);
  if (ch >= 0xA0 && ch <= 0xFF) return static_cast<char>(ch);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == ch) return static_cast<char>(0x80 + i);
  return '?';
}

// Code page 437 byte -> Windows-1252 byte. Control bytes stay what they are
// in ASCII (they do not occur in a booking text).
const std::array<char, 256>& table1252() {
  // Built on the first call; C++ guarantees that threads arriving together build it once.
  static const std::array<char, 256> t = [] {
    std::array<char, 256> a{};
    for (int b = 0; b < 256; ++b)
      a[static_cast<std::size_t>(b)] =
          b < 0x80 ? static_cast<char>(b) : to1252(cp437::toUnicode(static_cast<std::uint8_t>(b)));
    return a;
  }();
  return t;
}

// Takes 0 to 99 only; a larger value would give a character that is no digit.
void append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

// Printable ASCII is the same in both encodings and is copied; a single high or control byte sends
// the whole text through the conversion.
std::string utf8(std::string_view cp437text) {
  bool ascii = true;
  for (char c : cp437text)
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20)
      ascii = false;
  return ascii ? std::string(cp437text) : cp437::toUtf8(cp437text);
}

std::string windows1252FromUtf8(std::string_view u) {
  std::string out;
  for (std::size_t i = 0; i < u.size();) {
    // decode() moves i past the character it read; only the failure branch steps by hand.
    if (const auto ch = utf8::decode(u, i)) {
      out += to1252(*ch);
    } else {
      out += '?';  // one for each byte that begins no character
      ++i;
    }
  }
  return out;
}

std::string windows1252(std::string_view cp437text) {
  const auto& t = table1252();
  std::string out;
  out.reserve(cp437text.size());
  for (char c : cp437text)
    out += t[static_cast<unsigned char>(c)];
  return out;
}

// The digits come out last first, so they are collected in buf and copied backwards. Negating as
// unsigned also holds for the smallest 64-bit value. The do loop runs at least once, so -5 with
// '.' gives -0.05.
void appendAmount(std::string& out, std::int64_t cents, char mark) {
  if (cents < 0) out += '-';
  std::uint64_t v = cents < 0 ? std::uint64_t(0) - std::uint64_t(cents) : std::uint64_t(cents);
  char buf[24];
  int n = 0;
  const int frac = static_cast<int>(v % 100);
  v /= 100;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0)
    out += buf[--n];
  out += mark;
  append2(out, frac);
}

void appendAmounts(std::string& out, std::int64_t gross, std::int64_t net, std::int64_t vat) {
  for (std::int64_t cents : {gross, net, vat}) {
    appendAmount(out, cents);
    out += ';';
  }
}

std::string amount(std::int64_t cents, char mark) {
  std::string s;
  appendAmount(s, cents, mark);
  return s;
}

// Rounded to one decimal before scaling; llround then removes the binary remainder of the product,
// so 5.5 gives 55.
std::int64_t rateTenths(double rate) {
  return std::llround(roundStored(rate, 1) * 10.0);
}

std::string rateText(double rate, char mark) {
  const std::int64_t t = rateTenths(rate);
  const std::uint64_t a = t < 0 ? std::uint64_t(-t) : std::uint64_t(t);
  // The sign is set apart because the whole part may be zero: -0.5 is -5 tenths, and -5 / 10 alone
  // would lose it.
  std::string s = t < 0 ? "-" : "";
  s += std::to_string(a / 10);
  s += mark;
  s += static_cast<char>('0' + a % 10);
  return s;
}

// Drops a zero decimal: 19,0 becomes 19, while 5,5 stays.
std::string rateShort(double rate) {
  std::string s = rateText(rate);
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, ",0") == 0) s.resize(s.size() - 2);
  return s;
}

void appendDate(std::string& out, Date d) {
  if (d.empty()) return;
  append2(out, d.day());
  out += '.';
  append2(out, d.month());
  out += '.';
  // append2 writes two digits, so the year goes out in halves: 2024 as 20 and 24.
  append2(out, d.year() / 100);
  append2(out, d.year() % 100);
}

std::string isoDate(Date d) {
  std::string s;
  if (d.empty()) return s;
  append2(s, d.year() / 100);
  append2(s, d.year() % 100);
  s += '-';
  append2(s, d.month());
  s += '-';
  append2(s, d.day());
  return s;
}

// Takes exactly two, two and four digits, so 1.2.2024 is refused. digits() returns -1 for anything
// else, and year 0 is refused too; whether the day exists is left to fromYmd.
std::optional<Date> parseGermanDate(std::string_view t) {
  if (t.size() != 10 || t[2] != '.' || t[5] != '.') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t n) -> int {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  const int d = digits(0, 2), m = digits(3, 2), y = digits(6, 4);
  if (d < 0 || m < 0 || y < 1) return std::nullopt;
  return Date::fromYmd(y, m, d);
}

// Quotes a field only when it holds the separator, a quote or a line break, and doubles the quotes
// inside: with ';' the field a;"b" becomes "a;""b""".
void appendCsvField(std::string& out, std::string_view field, char sep) {
  bool plain = true;
  for (char c : field)
    if (c == sep || c == '"' || c == '\r' || c == '\n') plain = false;
  if (plain) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace tavo3::exporter
