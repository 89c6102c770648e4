// Date: a Julian Day Number, 0 for the empty date. Shown as dd.mm.yy, stored
// in a table as eight digits YYYYMMDD (eight blanks when empty).
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tavo3 {

class Date {
 public:
  constexpr Date() = default;
  static constexpr Date fromJulian(long jdn) { return Date(jdn); }
  // nullopt when the day does not exist (31.02.).
  static std::optional<Date> fromYmd(int year, int month, int day);

  constexpr bool empty() const { return jdn_ == 0; }
  constexpr long julian() const { return jdn_; }
  int year() const;
  int month() const;
  int day() const;

  // "dd.mm.yy", or eight blanks when empty.
  std::string display() const;
  // "YYYYMMDD", or eight blanks when empty.
  std::string stored() const;
  // Eight digits or eight blanks; nullopt when the text is neither a valid
  // date nor blank.
  static std::optional<Date> parseStored(std::string_view text);

  Date plusDays(long days) const { return empty() ? *this : Date(jdn_ + days); }

  constexpr auto operator<=>(const Date&) const = default;

 private:
  constexpr explicit Date(long jdn) : jdn_(jdn) {}
  long jdn_ = 0;
};

// The full year for a typed two-digit year: the 100-year window from 80 years
// before `currentYear` to 19 years after it.
int expandTwoDigitYear(int yy, int currentYear);

}  // namespace tavo3
