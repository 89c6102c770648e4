// The figures of a period (month, quarter, year or any span of days): each
// source's balance at the end of every day, income and expenses per week,
// and the turnover and VAT per rate as the overall report without internal
// movements sums them. Fed one booking at a time in any order; knows
// nothing of files, so that where the bookings come from can change freely.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "books/booking.h"

namespace tavo3::exporter {

inline constexpr int kMonthSources = 8;  // QUELLE 1..3 cash registers, 4..8 accounts

// One booking as the figures need it. Amounts in cents, expenses negative.
struct MonthEntry {
  Date date;
  int source = 0;
  std::int64_t gross = 0, net = 0, vat = 0;
  int selector = 0;       // MWST
  bool internal = false;  // text begins with INTERN
  // The rate it was booked at in tenths of a percent, when known; else
  // rateOf() decides.
  std::optional<std::int64_t> bookedTenths;
};

struct Period {
  Date first, last;   // inclusive
  std::string title;  // "März 2024", "1. Quartal 2024", "2024", "01.03.2024 bis 15.03.2024"
  long days() const { return last.julian() - first.julian() + 1; }
};

// A balance a register held at the end of a day (set by the user).
struct Opening {
  std::int64_t cents = 0;
  Date date;
};

// A count of a register's cash, as the journal keeps it.
struct Count {
  Date day;
  std::string time;  // zeit of the journal entry
  std::int64_t expected = 0, counted = 0, difference = 0;
  bool booked = false;  // the difference was booked
};

// What the cash registers' own balance keeping says: the balance at the end
// of a day, and the opening balances set by the user.
struct RegisterBook {
  std::function<std::int64_t(int cashRegister, Date day)> endOfDay;
  std::array<std::optional<Opening>, 3> openings;
};

struct Sums {
  std::int64_t net = 0, vat = 0, gross = 0;
  std::uint32_t count = 0;
  void add(const MonthEntry& e) {
    net += e.net;
    vat += e.vat;
    gross += e.gross;
    ++count;
  }
};

struct Week {
  Date first, last;  // clipped to the period
  int number = 0;    // ISO week
};

struct SourceFigures {
  int source = 0;
  std::string name;  // from the system data; may be empty for a source used unnamed
  std::optional<Opening> openingSet;      // the register's own opening balance, when there is one
  std::int64_t opening = 0;               // at the end of the day before the period
  std::int64_t income = 0, expenses = 0;  // without internal movements
  std::int64_t internalIn = 0, internalOut = 0;  // internal movements
  std::int64_t closing = 0;
  std::uint32_t bookings = 0;            // in the period
  std::vector<std::int64_t> endOfDay;    // one per day of the period
  std::vector<std::int64_t> weekIncome;  // one per week, without internal movements
  std::vector<std::int64_t> weekExpenses;
  std::vector<Count> counts;  // in the period, in journal order
  bool cashRegister() const { return kCashRegisters.contains(source); }
};

// Sums of the turnover (internal movements left out) by what the printed
// report groups them by, the rate selector, and by the rate each booking's
// amounts were computed at.
struct VatFigures {
  std::array<double, 3> selectorRates{};   // KM1..KM3
  std::array<Sums, 4> incomeBySelector{};  // [0]: a selector outside 1..3
  std::array<Sums, 4> expenseBySelector{};
  std::map<std::int64_t, Sums> incomeByRate;   // by rate in tenths of a percent
  std::map<std::int64_t, Sums> expenseByRate;  // (-1: no rate known)
  std::uint32_t rateFromAmounts = 0;  // bookings whose amounts disagree with their selector's rate
};

struct MonthFigures {
  Period period;
  std::vector<Week> weeks;
  std::vector<SourceFigures> sources;  // those in use, by source number
  VatFigures vat;
  std::uint32_t bookings = 0;  // in the period
  std::uint32_t internal = 0;  // of them internal movements
};

class MonthCalculator {
 public:
  // `names`: KAS1..KAS3, KON1..KON5.
  MonthCalculator(Period period, const std::array<std::string, kMonthSources>& names,
                  const std::array<double, 3>& rates);
  // Bookings outside 1..8 or without a date are passed over.
  void add(const MonthEntry& e);
  // A count of register 1..3; those outside the period are passed over.
  void addCount(int cashRegister, const Count& c);
  // Accounts start from 0 before their first booking; the registers' days
  // come from `registers` when given, else as the accounts'.
  MonthFigures finish(const RegisterBook* registers = nullptr) const;

  // The rate a booking's amounts were computed at, in tenths of a percent:
  // its selector's rate when the amounts fit it, else the first of the
  // usual German rates that fits, else the quotient; -1 without net.
  static std::int64_t rateOf(const MonthEntry& e, std::optional<double> selectorRate);

 private:
  struct Running {
    std::int64_t before = 0;        // bookings before the period
    std::vector<std::int64_t> day;  // each day's bookings
    std::vector<std::int64_t> weekIn, weekOut;
    std::int64_t income = 0, expenses = 0, internalIn = 0, internalOut = 0;
    std::uint32_t bookings = 0, allTime = 0;
    std::vector<Count> counts;
  };
  Period period_;
  std::array<std::string, kMonthSources> names_;
  std::vector<Week> weeks_;
  std::vector<int> weekOfDay_;
  std::array<Running, kMonthSources> run_;
  VatFigures vat_;
  std::uint32_t bookings_ = 0, internal_ = 0;
};

// The weeks (Monday to Sunday) that touch the period, clipped to it.
std::vector<Week> weeksOf(const Period& p);

}  // namespace tavo3::exporter
