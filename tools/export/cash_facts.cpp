/*
 * Collects what a book knows of its cash registers beyond the bookings. Opening balances come from
 * the balances file in the book's directory; without that file the journal's opening entries
 * supply them. The counts come from the replayed journal, so a book numbered without one ends with
 * no counts.
 */
#include "cash_facts.h"

#include "book.h"
#include "booking_numbers.h"
#include "books/booking_table.h"
#include "export_error.h"

namespace tavo3::exporter {

namespace {

std::optional<Date> isoDay(std::string_view s) {
  // Characters after the tenth are ignored, so a full time stamp works too: 2024-03-05T10:00 gives
  // 20240305.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const std::string digits =
      std::string(s.substr(0, 4)) + std::string(s.substr(5, 2)) + std::string(s.substr(8, 2));
  auto d = Date::parseStored(digits);
  if (!d || d->empty()) return std::nullopt;
  return d;
}

std::int64_t cents(const std::string& text) {
  // Text that does not parse as an amount counts as 0 cents.
  return parsePointAmount(text).value_or(0);
}

}  // namespace

CashFacts cashFactsOf(const Book& book, const BookingNumbers& numbers) {
  CashFacts f;
  if (const auto file = findNoCase(book.directory(), kOpeningBalancesName)) {
    const OpeningBalancesLoad load = loadOpeningBalances(file->string());
    // A file that is there but unreadable ends the export instead of giving way to the journal's
    // balances.
    if (!load.read) throw ExportError(file->string() + " " + load.why + ".");
    f.opening = load.balances;
    for (std::size_t i = 0; i < f.opening.size(); ++i)
      if (f.opening[i]) f.openingFrom[i] = kOpeningBalancesName;
  }
  if (!numbers.fromJournal()) return f;
  f.journal = true;
  const bool fromFile = findNoCase(book.directory(), kOpeningBalancesName).has_value();
  for (const journal::Entry& e : numbers.cashEntries()) {
    if (!e.cashRegister || !kCashRegisters.contains(*e.cashRegister)) continue;
    const std::size_t slot = static_cast<std::size_t>(*e.cashRegister - kCashRegisters.first);
    if (e.kind == journal::Kind::OpeningBalance && !fromFile && e.openingAfter) {
      if (const auto d = isoDay(e.openingAfter->date)) {
        // A later entry for the same register replaces an earlier one, so the last one stands.
        f.opening[slot] = OpeningBalance{cents(e.openingAfter->amount), *d};
        f.openingFrom[slot] = "EAPROT.LOG";
      }
    } else if (e.kind == journal::Kind::CashCount && e.count) {
      const auto d = isoDay(e.time);
      if (!d) continue;
      CashCountFact c;
      c.nr = e.number;
      c.time = e.time;
      c.date = *d;
      c.cashRegister = *e.cashRegister;
      c.expected = cents(e.count->expected);
      c.counted = cents(e.count->counted);
      c.difference = cents(e.count->difference);
      c.booked = e.count->booked;
      if (c.booked) c.booking = e.record;
      c.denominations = e.count->denominations;
      f.counts.push_back(std::move(c));
    }
  }
  return f;
}

}  // namespace tavo3::exporter
