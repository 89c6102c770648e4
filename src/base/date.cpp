// Dates as Julian Day Numbers in the Gregorian calendar (1 January 2000 is
// 2451545). Invalid days are refused here, never silently rolled over.
#include "base/date.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tavo3 {

namespace {

constexpr bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int daysInMonth(int y, int m) {
  constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

constexpr long toJulian(int y, int m, int d) {
  long a = (14 - m) / 12;
  long yy = y + 4800 - a;
  long mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

struct Ymd {
  int y, m, d;
};

constexpr Ymd fromJulianDays(long jdn) {
  long a = jdn + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  return Ymd{static_cast<int>(100 * b + d - 4800 + m / 10), static_cast<int>(m + 3 - 12 * (m / 10)),
             static_cast<int>(e - (153 * m + 2) / 5 + 1)};
}

static_assert(toJulian(2000, 1, 1) == 2451545);
static_assert(fromJulianDays(2451545).y == 2000 && fromJulianDays(2451545).d == 1);

}  // namespace

std::optional<Date> Date::fromYmd(int year, int month, int day) {
  // Four digits is all the stored form can hold.
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return Date(toJulian(year, month, day));
}

int Date::year() const {
  return empty() ? 0 : fromJulianDays(jdn_).y;
}
int Date::month() const {
  return empty() ? 0 : fromJulianDays(jdn_).m;
}
int Date::day() const {
  return empty() ? 0 : fromJulianDays(jdn_).d;
}

std::string Date::display() const {
  if (empty()) return std::string(8, ' ');
  Ymd v = fromJulianDays(jdn_);
  // Every report line shows a date: two digits each, without printf.
  const int parts[3] = {v.d, v.m, ((v.y % 100) + 100) % 100};
  std::string out = "00.00.00";
  for (int i = 0; i < 3; ++i) {
    out[static_cast<std::size_t>(3 * i)] = static_cast<char>('0' + parts[i] / 10);
    out[static_cast<std::size_t>(3 * i + 1)] = static_cast<char>('0' + parts[i] % 10);
  }
  return out;
}

std::string Date::stored() const {
  if (empty()) return std::string(8, ' ');
  Ymd v = fromJulianDays(jdn_);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", v.y, v.m, v.d);
  return buf;
}

namespace {

// Eight digits YYYYMMDD or eight blanks.
std::optional<Date> readStored(std::string_view text) {
  if (text == "        ") return Date();
  int v[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  std::size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < widths[k]; ++i, ++pos) {
      char ch = text[pos];
      if (ch < '0' || ch > '9') return std::nullopt;
      v[k] = v[k] * 10 + (ch - '0');
    }
  }
  return Date::fromYmd(v[0], v[1], v[2]);
}

}  // namespace

std::optional<Date> Date::parseStored(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  // A walk in date order (every report) reads the same date again and
  // again: the last text read on this thread and its date are kept.
  thread_local std::uint64_t lastText = 0;
  thread_local std::optional<Date> lastDate;
  std::uint64_t bytes;
  std::memcpy(&bytes, text.data(), 8);
  if (lastDate && bytes == lastText) return lastDate;
  const std::optional<Date> d = readStored(text);
  lastText = bytes;
  lastDate = d;
  return d;
}

int expandTwoDigitYear(int yy, int currentYear) {
  int low = currentYear - 80;
  int lowCentury = low - ((low % 100) + 100) % 100;
  int year = lowCentury + yy;
  if (year < low) year += 100;
  return year;
}

}  // namespace tavo3
