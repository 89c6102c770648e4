// The report writer: one report on the report device, the income pass
// then the expense pass, each with its heading, booking lines, page breaks
// and closing block.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "base/date.h"
#include "books/booking.h"

namespace tavo3 {

struct App;

// A sum of amounts that carry two decimals, kept in whole cents so that a
// long report adds up exactly.
class ReportSum {
 public:
  void add(double amount) { cents_ += rounded(amount * 100.0); }
  double value() const { return static_cast<double>(cents_) / 100.0; }
  long long cents() const { return cents_; }

 private:
  // std::llround's answer (halves away from zero), inline for the amounts of
  // a report's lines: the truncation is exact below 2^53, and so is what
  // is left over.
  static long long rounded(double x) {
    if (!(std::fabs(x) < 0x1p53)) return std::llround(x);
    long long n = static_cast<long long>(x);
    const double rest = x - static_cast<double>(n);
    if (rest >= 0.5)
      ++n;
    else if (rest <= -0.5)
      --n;
    return n;
  }

  long long cents_ = 0;
};

// The part of the report menu's state that writeReport works on. After writeReport it holds
// the sums of the expense pass.
struct ReportSums {
  Date dayAfterStart;                  // the day after the one the start search ended on
  ReportSum netSum, vatSum, grossSum;  // NETTO, BMWST, BRUTTO of the listed bookings
  // NETTO and BMWST by rate selector: [0] for selector 1.
  std::array<ReportSum, kRateCount> netAtRate, vatAtRate;
};

// Where a report goes; the codes are the device menu's prompt numbers. Any
// other code (Esc in that menu) writes nothing.
enum class ReportDevice { Printer = 1, Screen = 2 };
// Which bookings a report lists: all, or all but the internal transfers.
// Any other code (Esc in the menu) lists none.
enum class Listing { AllMovements = 1, TurnoverOnly = 2 };
// Whether the closing block shows the totals; any other code shows only
// the date range.
enum class Totals { Shown = 1, BookingsOnly = 2 };

// A booking text that marks an internal transfer: with trailing blanks
// removed it begins with "INTERN".
bool isInternalTransfer(std::string_view text);

// The report over the table as it is filtered. The printer device prints, the screen
// shows on the screen; any other value writes nothing. On return the report device
// is still the chosen one. false when the user gave a printed report up
// with Esc in the printer readiness wait: nothing more was printed and the
// device is the screen.
bool writeReport(App& app, ReportSums& state, Date from, const std::string& heading,
                 Listing listing, ReportDevice device, Date to, Totals totals);

}  // namespace tavo3
