// The checks of tavo3-pruefen on the bookings themselves: the cash book of
// registers 1 to 3 (daily balance never below zero, bookings recorded late
// or dated after the day they were recorded) and the plausibility of
// internal movements. Pure functions over the records, so a table of cases
// tests them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "books/booking.h"
#include "journal/journal_entry.h"

namespace tavo3::pruefen {

struct Finding {
  std::string area;                   // "Protokoll", "Abgleich", "Kassenbuch", "Plausibilität"
  std::optional<std::uint64_t> line;  // journal line, from 1
  std::optional<std::string> file;    // journal file of that line
  std::optional<std::uint32_t> satz;
  std::string datum;  // YYYY-MM-DD or empty
  std::string text;   // the booking's text
  std::string message;
};

// A booking as the checks see it: active records of EA.DBF. It refers to
// the booking where it is held already (the journal's replay, the table's
// differences from it), so a million bookings are not made twice.
struct CheckedBooking {
  std::uint32_t recno = 0;
  const Booking* booking = nullptr;
  std::string_view recordedAt;  // zeit of its new-booking entry, empty when unknown
  // nr of the program's entry (neu, aenderung) that last computed its
  // amounts; 0 when the journal does not say (a takeover, an outside change).
  std::uint64_t computedBy = 0;
};

struct CashOptions {
  std::array<std::int64_t, kCashRegisters.size()> openingCents{};  // registers 1..3
  // Days within which a booking must be recorded: cash takings and payments
  // daily, bank statements within days.
  int graceDaysCash = 1;
  int graceDaysAccount = 10;
  // The day at whose end each holds (YYYY-MM-DD); empty: the day before the
  // register's first booking.
  std::array<std::string, 3> openingDates;
  std::array<bool, 3> openingGiven{false, false, false};  // --anfangsbestand
};

std::vector<Finding> checkCashBook(const std::vector<CheckedBooking>& bookings,
                                   const CashOptions& options);
// Texts that only begin with INTERN, internal movements with VAT, and
// movements without a counterpart within `pairingDays`.
std::vector<Finding> checkPlausibility(const std::vector<CheckedBooking>& bookings,
                                       int pairingDays);

// What the rates KM1..KM3 were and when: today's from DAT.MEM, and each
// change the journal recorded (the nr of its entry, the values before and
// after).
class RateHistory {
 public:
  void today(int selector, double rate);
  void change(std::uint64_t nr, int selector, std::optional<double> before,
              std::optional<double> after);
  // The rate the selector named when the entry `nr` was written; nullopt
  // when neither the journal nor DAT.MEM says.
  std::optional<double> at(int selector, std::uint64_t nr) const;
  // Every rate the selector ever named, and the German rates.
  std::vector<double> candidates(int selector) const;

 private:
  struct Change {
    std::uint64_t nr;
    std::optional<double> before, after;
  };
  std::array<std::optional<double>, kRateCount> today_;
  std::array<std::vector<Change>, kRateCount> changes_;  // in journal order
};

// Every booking's amounts as the program computes them: BRUTTO = NETTO +
// BMWST, and BMWST the VAT of BRUTTO at the booking's rate with the
// program's own rounding. The rate is the one in force when the program
// last computed the booking; for one the journal took over or found
// changed, any rate its selector ever named, a German rate or the rate its
// amounts name.
std::vector<Finding> checkAmounts(const std::vector<CheckedBooking>& bookings,
                                  const RateHistory& rates);

// Amount text of the journal ("-114.00") in cents; nullopt when it is none.
std::optional<std::int64_t> cents(const std::string& text);
// "-1234.50" as "-1.234,50".
std::string euro(std::int64_t cents);
// YYYY-MM-DD as a date; nullopt when it is none.
std::optional<Date> isoDate(std::string_view date);
// YYYY-MM-DD as a day number; nullopt when it is no date.
std::optional<long> dayNumber(std::string_view date);

}  // namespace tavo3::pruefen
