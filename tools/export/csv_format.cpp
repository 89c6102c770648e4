// The spreadsheet export: one line per booking with the columns a user
// reads off the folders and reports.
#include "booked_rate.h"
#include "booking_numbers.h"
#include "books/booking.h"
#include "cash_facts.h"
#include "formats.h"
#include "in_order.h"
#include "text.h"

namespace tavo3::exporter {

void writeCsv(const Book& book, const Selection& sel, Output& out) {
  const Settings& s = book.settings();
  std::array<std::string, 9> names;  // by QUELLE, already as CSV fields
  for (int q = kSources.first; q <= kSources.last; ++q)
    appendCsvField(names[static_cast<std::size_t>(q)], s.name(q));
  std::array<std::string, 4> rates;
  for (int m = 1; m <= kRateCount; ++m)
    rates[static_cast<std::size_t>(m)] = rateText(*s.rate(m));

  const BookingNumbers numbers = BookingNumbers::of(book);
  std::string& head = out.buffer();
  head += "\xEF\xBB\xBF";
  head +=
      "Datum;Quelle;Quellenname;Art;Text;Brutto;Netto;MwSt-Betrag;MwSt-Satz;Intern;Satz;"
      "Buchungsnummer;Erfasst";
  // A deleted booking must not pass for a live one in a spreadsheet.
  head += sel.withDeleted ? ";Geloescht\r\n" : "\r\n";
  // One booking's row; rows are made on several cores, in pieces.
  const auto row = [&](std::string& b, const StoredBooking& k) {
    appendDate(b, k.date);
    b += ';';
    b += std::to_string(k.source);
    b += ';';
    if (kSources.contains(k.source)) b += names[static_cast<std::size_t>(k.source)];
    b += k.gross >= 0 ? ";Einnahme;" : ";Ausgabe;";
    appendCsvField(b, utf8(k.text));
    b += ';';
    appendAmounts(b, k.gross, k.net, k.vat);
    // The rate it was booked at, which DAT.MEM may no longer hold.
    const auto today = s.rate(k.rateSelector);
    const auto booked = bookedRate(book, k);
    if (booked && (!today || *booked != *today))
      b += rateText(*booked);
    else if (today)
      b += rates[static_cast<std::size_t>(k.rateSelector)];
    b += isInternalTransferText(k.text) ? ";ja;" : ";nein;";
    b += std::to_string(k.recno);
    b += ';';
    if (const BookingNumber& lasting = numbers.at(k.recno); lasting.nr != 0) {
      b += std::to_string(lasting.nr);
      b += ';';
      appendCsvField(b, lasting.time);
    } else {
      b += ';';
    }
    if (sel.withDeleted) b += k.deleted ? ";ja" : ";nein";
    b += "\r\n";
  };
  Progress progress(book.count());
  const auto rows = [&](std::size_t, std::uint32_t from, std::uint32_t to, std::string& b) {
    for (std::uint32_t n = from; n < to; ++n) {
      const StoredBooking k = book.at(n);
      if (!sel.takes(k)) continue;
      row(b, k);
    }
  };
  inOrder(book.count(), rows, [&](std::size_t, std::uint32_t from, const std::string& text) {
    progress.at(from);
    out.write(text);
    out.flush();
  });
  out.commit();
}

void writeCsvCounts(const Book& book, Output& out) {
  std::string& b = out.buffer();
  b += "\xEF\xBB\xBF";
  b += "Nr;Zeit;Kasse;Soll;Ist;Differenz;Gebucht;Satz\r\n";
  const auto field = [](std::string& line, std::string_view s) { appendCsvField(line, s); };
  for (const CashCountFact& c : cashFactsOf(book, BookingNumbers::of(book)).counts) {
    DelimitedCells cells{b, field};
    countColumns(c, cells);
    b += "\r\n";
  }
  out.commit();
}

}  // namespace tavo3::exporter
