// The period's figures, summed in one pass over the bookings: a day's
// balance is the balance before the period plus the days up to it.
#include "month_figures.h"

#include <cmath>
#include <cstdlib>

namespace tavo3::exporter {

namespace {

long julianOf(int y, int m, int d) {
  return Date::fromYmd(y, m, d)->julian();
}

// ISO week of a day: the week's Thursday decides its year.
int isoWeek(Date day) {
  // Julian day numbers divisible by 7 are Mondays. For Sunday, 1 January 2023, the remainder is 6,
  // the Monday is 26 December 2022 and the Thursday 29 December, 362 days after 1 January 2022:
  // 362 / 7 + 1 gives week 52.
  const long monday = day.julian() - day.julian() % 7;
  const Date thursday = Date::fromJulian(monday + 3);
  return static_cast<int>((thursday.julian() - julianOf(thursday.year(), 1, 1)) / 7 + 1);
}

// The gross amount split as the program splits it: the net rounded to the
// cent, half away from zero, the VAT the rest.
std::int64_t vatAt(std::int64_t gross, std::int64_t tenths) {
  // Amounts are in cents: 11900 at 190 gives a net of 10000 and a VAT of 1900. A negative gross
  // gives a negative VAT.
  const long double net = static_cast<long double>(gross) * 1000.0L / (1000.0L + tenths);
  return gross - static_cast<std::int64_t>(std::llround(net));
}

bool fits(const MonthEntry& e, std::int64_t tenths) {
  // At -1000 the divisor in vatAt would be zero.
  if (tenths <= -1000) return false;
  return std::llabs(vatAt(e.gross, tenths) - e.vat) <= 1;
}

}  // namespace

std::vector<Week> weeksOf(const Period& p) {
  std::vector<Week> weeks;
  for (long d = p.first.julian(); d <= p.last.julian();) {
    // The first and last week are cut to the period: March 2024 starts on a Friday, so its first
    // week is 1 to 3 March and the next starts on Monday, 4 March.
    const long sunday = d - d % 7 + 6;
    Week w;
    w.first = Date::fromJulian(d);
    w.last = Date::fromJulian(sunday < p.last.julian() ? sunday : p.last.julian());
    w.number = isoWeek(w.first);
    weeks.push_back(w);
    d = sunday + 1;
  }
  return weeks;
}

std::int64_t MonthCalculator::rateOf(const MonthEntry& e, std::optional<double> selectorRate) {
  if (selectorRate) {
    const auto tenths = static_cast<std::int64_t>(std::llround(*selectorRate * 10));
    if (fits(e, tenths)) return tenths;
  }
  // The order decides where several rates fit, as with small amounts: 10 cents gross with 1 cent
  // VAT fits both 190 and 70 within the cent allowed, and 190 is taken.
  for (std::int64_t usual : {190, 70, 0, 160, 50})
    if (fits(e, usual)) return usual;
  // -1 stands for no rate, as the division below needs a net. A net of 10000 with a VAT of 1050
  // gives 105, that is 10.5 %.
  if (e.net == 0) return -1;
  return static_cast<std::int64_t>(
      std::llround(static_cast<long double>(e.vat) * 1000.0L / static_cast<long double>(e.net)));
}

MonthCalculator::MonthCalculator(Period period, const std::array<std::string, kMonthSources>& names,
                                 const std::array<double, 3>& rates)
    : period_(std::move(period)), names_(names), weeks_(weeksOf(period_)) {
  vat_.selectorRates = rates;
  weekOfDay_.resize(static_cast<std::size_t>(period_.days()));
  for (std::size_t w = 0; w < weeks_.size(); ++w)
    for (long d = weeks_[w].first.julian(); d <= weeks_[w].last.julian(); ++d)
      weekOfDay_[static_cast<std::size_t>(d - period_.first.julian())] = static_cast<int>(w);
  for (auto& r : run_) {
    r.day.assign(weekOfDay_.size(), 0);
    r.weekIn.assign(weeks_.size(), 0);
    r.weekOut.assign(weeks_.size(), 0);
  }
}

void MonthCalculator::add(const MonthEntry& e) {
  if (e.source < 1 || e.source > kMonthSources || e.date.empty()) return;
  Running& r = run_[static_cast<std::size_t>(e.source - 1)];
  // Counts bookings outside the period too, so that finish() keeps a source without a name if it
  // was ever used.
  ++r.allTime;
  if (e.date < period_.first) {
    r.before += e.gross;
    return;
  }
  if (e.date > period_.last) return;
  const auto day = static_cast<std::size_t>(e.date.julian() - period_.first.julian());
  const auto week = static_cast<std::size_t>(weekOfDay_[day]);
  r.day[day] += e.gross;
  ++r.bookings;
  ++bookings_;
  // Internal movements change the day's balance and the number of bookings, but stay out of
  // income, expenses, weeks and VAT.
  if (e.internal) {
    ++internal_;
    (e.gross >= 0 ? r.internalIn : r.internalOut) += e.gross;
    return;
  }
  if (e.gross >= 0) {
    r.income += e.gross;
    r.weekIn[week] += e.gross;
  } else {
    r.expenses += e.gross;
    r.weekOut[week] += e.gross;
  }
  // The report's passes: income is what is zero or more.
  const bool income = e.gross >= 0;
  const bool known = selectorOf(e.selector) != 0;
  (income ? vat_.incomeBySelector : vat_.expenseBySelector)[known ? e.selector : 0].add(e);
  const std::optional<double> selectorRate =
      known ? std::optional<double>(vat_.selectorRates[static_cast<std::size_t>(e.selector - 1)])
            : std::nullopt;
  const std::int64_t rate = e.bookedTenths ? *e.bookedTenths : rateOf(e, selectorRate);
  // Counts bookings without a known selector and those whose rate differs from the selector's
  // present one, such as 160 booked where the selector now says 190.
  if (!selectorRate || std::llround(*selectorRate * 10) != rate) ++vat_.rateFromAmounts;
  (income ? vat_.incomeByRate : vat_.expenseByRate)[rate].add(e);
}

void MonthCalculator::addCount(int cashRegister, const Count& c) {
  if (cashRegister < 1 || cashRegister > 3 || c.day < period_.first || c.day > period_.last) return;
  run_[static_cast<std::size_t>(cashRegister - 1)].counts.push_back(c);
}

MonthFigures MonthCalculator::finish(const RegisterBook* registers) const {
  MonthFigures f;
  f.period = period_;
  f.weeks = weeks_;
  f.vat = vat_;
  f.bookings = bookings_;
  f.internal = internal_;
  for (int q = 1; q <= kMonthSources; ++q) {
    const Running& r = run_[static_cast<std::size_t>(q - 1)];
    const std::string& name = names_[static_cast<std::size_t>(q - 1)];
    if (name.empty() && r.allTime == 0 && r.counts.empty()) continue;
    SourceFigures s;
    s.source = q;
    s.name = name;
    // Registers 1 to 3 take their balances from the register book if one is given; other sources
    // start from the sum of their bookings before the period.
    const bool own = registers && registers->endOfDay && q <= 3;
    if (own) s.openingSet = registers->openings[static_cast<std::size_t>(q - 1)];
    s.opening = own ? registers->endOfDay(q, period_.first.plusDays(-1)) : r.before;
    s.income = r.income;
    s.expenses = r.expenses;
    s.internalIn = r.internalIn;
    s.internalOut = r.internalOut;
    s.bookings = r.bookings;
    s.endOfDay.reserve(r.day.size());
    std::int64_t balance = s.opening;
    // The running balance moves only for sources without a register book: an opening of 100 and
    // days of 50, 0 and -30 give 150, 150 and 120.
    for (std::size_t d = 0; d < r.day.size(); ++d)
      s.endOfDay.push_back(
          own ? registers->endOfDay(q, period_.first.plusDays(static_cast<long>(d)))
              : (balance += r.day[d]));
    s.closing = s.endOfDay.empty() ? s.opening : s.endOfDay.back();
    s.counts = r.counts;
    s.weekIncome = r.weekIn;
    s.weekExpenses = r.weekOut;
    f.sources.push_back(std::move(s));
  }
  return f;
}

}  // namespace tavo3::exporter
