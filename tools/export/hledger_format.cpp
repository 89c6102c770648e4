// The plain-text accounting journal: one transaction per booking, the money
// on an asset account per source, net amount and VAT on revenue or expense
// and tax accounts per rate; internal movements against money in transit.
// Written so that hledger and ledger read it alike: decimal point, two
// spaces before each amount, the commodity EUR after it.
#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "booked_rate.h"
#include "booking_numbers.h"
#include "books/booking.h"
#include "cash_facts.h"
#include "export_error.h"
#include "formats.h"
#include "in_order.h"
#include "text.h"

namespace tavo3::exporter {

namespace {

// A name as an account name: one blank between words, no ':' (which would
// start a sub-account) and nothing that starts a virtual posting.
std::string accountPart(std::string name) {
  std::string out;
  for (char c : name) {
    if (c == ':' || c == ';') c = '-';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  while (!out.empty() && (out[0] == '(' || out[0] == '['))
    out.erase(0, 1);
  return out;
}

void posting(std::string& b, const std::string& account, std::int64_t cents) {
  b += "    ";
  b += account;
  const std::size_t width = 4 + 40;
  const std::size_t col = 4 + utf8::length(account);
  b.append(col + 2 < width ? width - col : 2, ' ');
  std::string a = amount(cents, '.');
  if (a.size() < 14) b.append(14 - a.size(), ' ');
  b += a;
  b += " EUR\n";
}

}  // namespace

void writeHledger(const Book& book, const Selection& sel, Output& out) {
  refuseDeleted(sel, "hledger");
  const Settings& s = book.settings();
  std::array<std::string, 9> assets;
  std::set<std::string> taken;
  for (int q = kSources.first; q <= kSources.last; ++q) {
    std::string name = accountPart(s.name(q));
    if (name.empty()) name = "Quelle " + std::to_string(q);
    if (!taken.insert(name).second) name += " (Quelle " + std::to_string(q) + ")";
    assets[static_cast<std::size_t>(q)] = "Aktiva:" + name;
  }
  std::array<std::string, 4> rates;  // " 19 %" by selector, "ohne Satz" outside 1..3
  for (int m = 1; m <= kRateCount; ++m)
    rates[static_cast<std::size_t>(m)] = rateShort(*s.rate(m)) + " %";
  rates[0] = "ohne Satz";

  // Nothing reaches the output (perhaps standard output) before every
  // booking is known to fit.
  // The first booking that does not, in date order, as one pass finds it.
  inOrder(
      book.count(),
      [&](std::size_t, std::uint32_t from, std::uint32_t to, std::string&) {
        for (std::uint32_t n = from; n < to; ++n) {
          const StoredBooking k = book.at(n);
          if (!sel.takes(k) || k.date.empty()) continue;
          if (k.source < 1 || k.source > 8)
            throw ExportError("Die Buchung Satz " + std::to_string(k.recno) +
                              " hat die unbekannte Quelle " + std::to_string(k.source) + ".");
          if (!isInternalTransferText(k.text) && k.net + k.vat != k.gross)
            throw ExportError("Die Buchung Satz " + std::to_string(k.recno) +
                              " geht nicht auf: Brutto ist nicht Netto plus MwSt-Betrag.");
        }
      },
      [](std::size_t, std::uint32_t, const std::string&) {});

  const BookingNumbers numbers = BookingNumbers::of(book);
  std::string& b = out.buffer();
  b += "; Kassenbuch und Kontoführung, ausgegeben von tavo3-export. Beträge in EUR.\n";
  if (numbers.anchor()) b += "; " + anchorLine(*numbers.anchor()) + "\n";
  // The registers' opening balances, and each count as a balance assertion
  // on the register's account: hledger then fails on books whose counts do
  // not hold. Only when every booking of the register up to then is written.
  const CashFacts cash = cashFactsOf(book, numbers);
  const auto whole = [&](int q) {
    if (sel.from) return false;
    return sel.sources.empty() ||
           std::find(sel.sources.begin(), sel.sources.end(), q) != sel.sources.end();
  };
  for (int q = kCashRegisters.first; q <= kCashRegisters.last; ++q) {
    const auto& o = cash.opening[static_cast<std::size_t>(q - kCashRegisters.first)];
    if (!o || !whole(q)) continue;
    b += isoDate(o->date) + " Anfangsbestand\n";
    posting(b, assets[static_cast<std::size_t>(q)], o->cents);
    posting(b, "Eigenkapital:Anfangsbestand", -o->cents);
    b += '\n';
  }
  std::vector<const CashCountFact*> counts;
  for (const CashCountFact& c : cash.counts)
    if (whole(c.cashRegister) && (!sel.to || c.date <= *sel.to)) counts.push_back(&c);
  std::stable_sort(
      counts.begin(), counts.end(),
      [](const CashCountFact* x, const CashCountFact* y) { return x->date < y->date; });
  std::size_t nextCount = 0;
  // Same-day transactions are taken in the order they stand, so a count
  // goes after the day's bookings made before it.
  const auto countsBefore = [&](Date d, std::uint64_t origin) {
    while (nextCount < counts.size() &&
           (counts[nextCount]->date < d ||
            (counts[nextCount]->date == d && origin != 0 && counts[nextCount]->nr < origin))) {
      const CashCountFact& c = *counts[nextCount++];
      b += isoDate(c.date) + " Kassensturz  ; Soll " + amount(c.expected, '.') + ", Ist " +
           amount(c.counted, '.') + ", Differenz " + amount(c.difference, '.') +
           (c.booked ? ", gebucht" : "") + "\n";
      posting(b, assets[static_cast<std::size_t>(c.cashRegister)], 0);
      b.pop_back();
      b += " = " + amount(c.counted, '.') + " EUR\n\n";
    }
  };
  // Each piece's transactions are made on a core of their own; the counts
  // go between them here, in order.
  struct Made {
    std::string text;
    std::vector<std::size_t> ends;                       // of each transaction in `text`
    std::vector<std::pair<Date, std::uint64_t>> before;  // its date and origin, for the counts
  };
  const auto transactions = [&](std::size_t, std::uint32_t from, std::uint32_t to, Made& made) {
    std::string& t = made.text;
    for (std::uint32_t n = from; n < to; ++n) {
      const StoredBooking k = book.at(n);
      if (!sel.takes(k) || k.date.empty()) continue;
      made.before.emplace_back(k.date, numbers.originOf(k.recno));
      const bool internal = isInternalTransferText(k.text);
      t += isoDate(k.date);
      t += ' ';
      std::string text = utf8(k.text);
      for (char& c : text)
        if (c == ';') c = ',';
      if (!text.empty() && (text[0] == '*' || text[0] == '!' || text[0] == '('))
        text = "Text " + text;
      t += text;
      t += "  ; Satz: " + std::to_string(k.recno);
      if (const std::uint64_t lasting = numbers.at(k.recno).nr)
        t += ", Buchungsnummer: " + std::to_string(lasting);
      t += '\n';
      posting(t, assets[static_cast<std::size_t>(k.source)], k.gross);
      if (internal) {
        posting(t, "Aktiva:Geldtransit", -k.gross);
      } else {
        const bool income = k.gross >= 0;
        // The rate it was booked at, which DAT.MEM may no longer hold.
        const auto today = s.rate(k.rateSelector);
        const auto booked = bookedRate(book, k);
        const std::string rate = booked && (!today || *booked != *today)
                                     ? rateShort(*booked) + " %"
                                     : rates[static_cast<std::size_t>(selectorOf(k.rateSelector))];
        posting(t, (income ? "Erlöse:" : "Aufwand:") + rate, -k.net);
        if (k.vat != 0) posting(t, (income ? "Umsatzsteuer:" : "Vorsteuer:") + rate, -k.vat);
      }
      t += '\n';
      made.ends.push_back(t.size());
    }
  };
  Progress progress(book.count());
  inOrder<Made>(book.count(), transactions, [&](std::size_t, std::uint32_t from, const Made& made) {
    progress.at(from);
    std::size_t at = 0;
    for (std::size_t i = 0; i < made.ends.size(); ++i) {
      countsBefore(made.before[i].first, made.before[i].second);
      b.append(made.text, at, made.ends[i] - at);
      at = made.ends[i];
      out.flush();
    }
  });
  countsBefore(Date::fromJulian(0x7fffffff), 0);
  out.commit();
}

}  // namespace tavo3::exporter
