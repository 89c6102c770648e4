// The booked rate from the stored amounts, checked with the program's own
// computation and rounding.
#include "booked_rate.h"

#include <cmath>
#include <cstdlib>

#include "base/number.h"
#include "books/amounts.h"

namespace tavo3::exporter {

namespace {

// Whether `rate` gives exactly the stored net and VAT of `k`.
bool fits(const StoredBooking& k, double rate) {
  const std::int64_t gross = std::llabs(k.gross);
  const Number r(rate, 4, 1);
  const auto planned = plannedAmounts(static_cast<double>(gross) / 100.0, &r, 0, false);
  if (!planned) return false;
  const auto cents = [](double v) { return std::llround(v * 100.0); };
  const std::int64_t sign = k.gross < 0 ? -1 : 1;
  return sign * cents(planned->net) == k.net && sign * cents(planned->vat) == k.vat;
}

}  // namespace

std::optional<double> bookedRate(const Book& book, const StoredBooking& k) {
  const auto today = book.settings().rate(k.rateSelector);
  if (today && fits(k, *today)) return today;
  for (double german : {19.0, 16.0, 7.0, 5.0, 0.0})
    if (fits(k, german)) return german;
  for (double own : book.settings().rates)
    if (fits(k, own)) return own;
  // A rate of its own, such as 10,7 %: the one the amounts name, if the
  // program gives those amounts at it.
  if (k.net != 0) {
    const double named = std::round(static_cast<double>(k.vat) * 1000.0 / k.net) / 10.0;
    if (fits(k, named)) return named;
  }
  return std::nullopt;
}

}  // namespace tavo3::exporter
