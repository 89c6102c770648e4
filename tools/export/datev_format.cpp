// The DATEV booking batch (EXTF 700, category 21, format version 13): the
// cash book's bookings as the tax adviser's accounting imports them.
#include <cstdio>
#include <memory>
#include <vector>

#include "booked_rate.h"
#include "booking_numbers.h"
#include "books/booking.h"
#include "export_error.h"
#include "formats.h"
#include "text.h"

namespace tavo3::exporter {

namespace {

// Fields in a batch row. The runs of separators in writeDatev are reckoned from it, so it has to
// agree with the names listed below: 20 up to Beleglink, 16 Beleginfo, 11 up to BU 49, 40
// Zusatzinformation and 38 more make 125.
constexpr int kColumns = 125;

// The names are Windows-1252 bytes. A hex escape swallows every hex digit that follows it, so a
// letter from a to f right after an umlaut is an escape of its own, as in "Gesch\xE4\x66t";
// written plainly, it would become part of the umlaut's number.
std::string columnNames() {
  const char* dash = "\x96";  // en dash in Windows-1252
  std::string s =
      "Umsatz (ohne Soll/Haben-Kz);Soll/Haben-Kennzeichen;WKZ Umsatz;Kurs;Basisumsatz;"
      "WKZ Basisumsatz;Konto;Gegenkonto (ohne BU-Schl\xFCssel);BU-Schl\xFCssel;Belegdatum;"
      "Belegfeld 1;Belegfeld 2;Skonto;Buchungstext;Postensperre;Diverse Adressnummer;"
      "Gesch\xE4\x66tspartnerbank;Sachverhalt;Zinssperre;Beleglink";
  // Two names a pass: the 125 of kColumns holds while the range of sources has eight members.
  for (int n = kSources.first; n <= kSources.last; ++n)
    s += ";Beleginfo " + std::string(dash) + " Art " + std::to_string(n) + ";Beleginfo " + dash +
         " Inhalt " + std::to_string(n);
  s += ";KOST1 " + std::string(dash) + " Kostenstelle;KOST2 " + dash +
       " Kostenstelle;Kost Menge;EU-Land u. USt-IdNr.;EU-Steuersatz;Abw. Versteuerungsart;"
       "Sachverhalt L+L;Funktionserg\xE4nzung L+L;BU 49 Hauptfunktionstyp;"
       "BU 49 Hauptfunktionsnummer;BU 49 Funktionserg\xE4nzung";
  for (int n = 1; n <= 20; ++n)
    s += ";Zusatzinformation " + std::string(dash) + " Art " + std::to_string(n) +
         ";Zusatzinformation " + dash + " Inhalt " + std::to_string(n);
  s += ";St\xFC\x63k;Gewicht;Zahlweise;Forderungsart;Veranlagungsjahr;Zugeordnete F\xE4lligkeit;"
       "Skontotyp;Auftragsnummer;Buchungstyp;USt-Schl\xFCssel (Anzahlungen);"
       "EU-Mitgliedstaat (Anzahlungen);Sachverhalt L+L (Anzahlungen);"
       "EU-Steuersatz (Anzahlungen);Erl\xF6skonto (Anzahlungen);Herkunft-Kz;Leerfeld;KOST-Datum;"
       "SEPA-Mandatsreferenz;Skontosperre;Gesellschaftername;Beteiligtennummer;"
       "Identifikationsnummer;Zeichnernummer;Postensperre bis;Bezeichnung;Kennzeichen;"
       "Festschreibung;Leistungsdatum;Datum Zuord.;F\xE4lligkeit;Generalumkehr;Steuersatz;Land;"
       "Abrechnungsreferent;BVV-Position;EU-Mitgliedstaat u. UStID (Ursprung);"
       "EU-Steuersatz (Ursprung);Abw. Skontokonto";
  return s;
}

// A quoted text field (Windows-1252 already), quotes doubled.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string ymd(Date d) {
  return d.stored();
}

// Names a booking in an error message by record number, date, text and amount, in UTF-8 unlike the
// batch itself.
std::string describe(const StoredBooking& k) {
  std::string s = "Satz " + std::to_string(k.recno) + " vom ";
  appendDate(s, k.date);
  return s + " (\u201E" + utf8(k.text) + "\u201C, " + amount(k.gross) + ")";
}

// Strips spaces at both ends, so a text field padded with blanks still compares equal to the bare
// word.
std::string_view trimmedText(std::string_view s) {
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  return s;
}

std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items)
    s += (s.empty() ? "" : ", ") + i;
  return s;
}

// Puts both kinds of trouble into one message, so the user can correct all the bookings named in
// one go. The caller makes sure that at least one list has an entry; with both empty only the
// closing advice would remain.
std::string internalTrouble(const std::vector<std::string>& looksInternal,
                            const std::vector<std::string>& withVat) {
  std::string s;
  if (!looksInternal.empty())
    s += "Als interne Bewegung gälten, weil ihr Text mit INTERN beginnt: " + joined(looksInternal) +
         ". ";
  if (!withVat.empty()) s += "Interne Bewegungen mit MWST: " + joined(withVat) + ". ";
  return s +
         "Bitte den Text mit V ändern (etwa „INTERNET“ in „PROVIDER INTERNET“), dann "
         "exportieren; das Protokoll hält die Änderung fest.";
}

// Where a booking goes: the contra account, its tax key, and what chose it.
struct Placement {
  // Views into the mapping's own texts, so a Placement must not outlive the Mapping it was made
  // from; only the reason is a string of its own.
  std::string_view contra, key;
  std::string why;
};

// The first match decides: internal movement, then text rule, then tax rate. A booking with a rule
// of its own is therefore placed even if its amounts fit no rate, which is why the error below
// offers a rule as a way out.
Placement place(const Book& book, const Mapping& map, const StoredBooking& k) {
  const bool income = k.gross >= 0;
  if (isInternalTransferText(k.text)) return {map.transit, "", "Geldtransit (INTERN)"};
  if (const TextRule* rule = map.ruleFor(k.text, income))
    return {rule->account, rule->key,
            rule->origin + " (" + utf8(std::string_view(rule->text)) + ")"};
  // The rate comes from the booking's amounts, not from today's setting of its key, so old
  // bookings keep their accounts after a rate change.
  const auto rate = bookedRate(book, k);
  if (!rate)
    throw ExportError("Die Buchung " + describe(k) +
                      " hat Beträge, die zu keinem Steuersatz "
                      "passen (Netto " +
                      amount(k.net) + ", MWST " + amount(k.vat) +
                      "); bitte die Buchung berichtigen (V) oder ihr eine Regel in der "
                      "Kontenzuordnung geben (--konten).");
  const RateAccounts* a = map.forRate(*rate, k.date);
  if (!a) {
    // No accounts can mean two things. If the rate is missing from the mapping, the user has to
    // add it; if it is there, it did not apply on the booking's day, and the message says so.
    if (map.rates.count(rateTenths(*rate)) == 0)
      throw ExportError("Für den Steuersatz " + rateShort(*rate) +
                        " % gibt es kein Konto, zuerst gebraucht von der Buchung " + describe(k) +
                        "; bitte in der Kontenzuordnung ergänzen (--konten).");
    throw ExportError("Die Buchung " + describe(k) + " ist zu " + rateShort(*rate) +
                      " % gebucht, der an ihrem Tag kein deutscher Steuersatz war; die "
                      "vorgeschlagenen Konten rechneten mit einem anderen Satz. Bitte die "
                      "Buchung berichtigen (V) oder für den Satz oder die Buchung eigene Konten "
                      "in der Kontenzuordnung angeben (--konten).");
  }
  return {income ? a->revenue : a->expense, income ? a->revenueKey : a->expenseKey,
          "Steuersatz " + rateShort(*rate) + " %"};
}

}  // namespace

// The last day is the day before the next year's first: year 2024 with yearStart 701 splits into
// month 7 and day 1 and gives 1 July 2024 to 30 June 2025.
std::pair<Date, Date> fiscalYear(int year, int yearStart) {
  auto first = Date::fromYmd(year, yearStart / 100, yearStart % 100);
  auto next = Date::fromYmd(year + 1, yearStart / 100, yearStart % 100);
  // Both years must know the day. 229 is refused for any year, since of two years in a row at
  // least one has no 29 February.
  if (!first || !next) {
    char mmdd[8];
    // Padded to four digits, so that 101 appears in the message as 0101.
    std::snprintf(mmdd, sizeof mmdd, "%04d", yearStart);
    throw ExportError(
        std::string("Die Option --wj-beginn braucht Monat und Tag als MMTT, die es in jedem "
                    "Jahr gibt, nicht „") +
        mmdd + "“.");
  }
  return {*first, next->plusDays(-1)};
}

void refuseDeleted(const Selection& sel, const char* format) {
  if (sel.withDeleted)
    throw ExportError(
        std::string("Die Option --mit-geloeschten gibt es für ") + format +
        " nicht: eine gelöschte Buchung gehört nicht in die Buchhaltung. "
        "Gelöschte Buchungen zeigen csv, sqlite und gdpdu, als gelöscht gekennzeichnet.");
}

// The header and column names go into the buffer first. Then one pass over the bookings checks
// them and a second writes the rows, or the list of accounts if that was asked for. An error in
// the checking pass leaves before the first flush, so no half batch gets out.
void writeDatev(const Book& book, const Selection& sel, const DatevOptions& opt, Output& out) {
  refuseDeleted(sel, "datev");
  const Mapping& map = opt.mapping;
  const int accountLength = map.accountLength();
  const auto [first, last] = fiscalYear(opt.year, opt.yearStart);
  const Date from = sel.from ? *sel.from : first;
  const Date to = sel.to ? *sel.to : last;

  // --zeige-konten lists which rule took each booking instead of the batch.
  std::string shown, unused;
  // When the accounts are listed, the header and column names land in a string that is thrown
  // away, and the output's buffer stays free for the list.
  std::string& b = opt.showAccounts ? unused : out.buffer();
  // Line 1: the header.
  b += "\"EXTF\";700;21;\"Buchungsstapel\";13;" + opt.createdAt + ";;\"TV\";";
  std::string user = windows1252FromUtf8(opt.user);
  // Cut after the conversion: in Windows-1252 a character is one byte, so the cut cannot split
  // one, as it could in UTF-8.
  if (user.size() > 25) user.resize(25);
  appendQuoted(b, user);
  b += ";;" + std::to_string(opt.adviser) + ";" + std::to_string(opt.client) + ";" + ymd(first) +
       ";" + std::to_string(accountLength) + ";" + ymd(from) + ";" + ymd(to) + ";";
  appendQuoted(b, "Kassenbuch " + std::to_string(opt.year));
  b += ";\"\";1;0;";
  b += opt.lock ? "1" : "0";
  b += ";\"EUR\";;;;;";
  b += opt.chart == Skr::k03 ? "\"03\"" : "\"04\"";
  b += ";;;;\r\n";
  // Line 2: the column names.
  b += columnNames();
  b += "\r\n";

  // A row of 125 fields has 124 separators: 13 stand before Buchungstext, the 14th field, and
  // these 111 after it.
  const std::string tail(kColumns - 14, ';');  // the empty fields after Buchungstext
  // The first Beleginfo pair (columns 21 and 22) carries the lasting number.
  const std::string beforeInfo(7, ';'), afterInfo(kColumns - 22, ';');
  const BookingNumbers numbers = BookingNumbers::of(book);
  // Two passes: the first finds a booking the mapping cannot place before
  // anything reaches the output (which may be standard output).
  // A text that only begins with INTERN ("INTERNET PROVIDER") makes a booking
  // an internal movement: its expense and input VAT would vanish into the
  // transit account, which never clears.
  std::vector<std::string> looksInternal, internalWithVat;
  for (const bool write : {false, true}) {
    // Reached at the start of the second pass, when the first has gathered every such booking. A
    // booking that place() rejects ends the first pass at once, so that error comes before this
    // one.
    if (write && (!looksInternal.empty() || !internalWithVat.empty()))
      throw ExportError(internalTrouble(looksInternal, internalWithVat));
    Progress progress(write ? book.count() : 0);
    for (std::uint32_t n = 0; n < book.count(); ++n) {
      if (write) progress.at(n);
      const StoredBooking k = book.at(n);
      if (!sel.takes(k) || k.date.empty() || k.date < from || k.date > to) continue;
      if (k.gross == 0) continue;  // moves no money; the importer refuses a zero amount
      // The source less one is the index into map.sources below, so a number outside 1 to 8 must
      // not get past here.
      if (k.source < 1 || k.source > 8)
        throw ExportError("Die Buchung " + describe(k) + " hat die unbekannte Quelle " +
                          std::to_string(k.source) + ".");
      // Gathered in the checking pass only. "INTERNET PROVIDER" goes into the first list; plain
      // "INTERN", padded or not, is a real transfer and is listed only if it carries VAT.
      if (!write && isInternalTransferText(k.text)) {
        if (trimmedText(k.text) != "INTERN")
          looksInternal.push_back(describe(k));
        else if (k.vat != 0)
          internalWithVat.push_back(describe(k));
      }
      const bool income = k.gross >= 0;
      // Called in both passes: in the first for the errors it throws, in the second for its
      // result.
      const Placement p = place(book, map, k);
      const std::string_view contra = p.contra, key = p.key;
      if (write && opt.showAccounts) {
        std::string line;
        appendDate(line, k.date);
        line += "  Satz " + std::to_string(k.recno) + "  " + utf8(k.text) + "  " + amount(k.gross) +
                "  " + map.sources[static_cast<std::size_t>(k.source - 1)] + " an " +
                std::string(contra) + " BU \"" + std::string(key) + "\"  " + p.why + "\n";
        shown += line;
        continue;
      }
      if (!write) continue;
      // The amount goes out without its sign, which the next field carries: -1250 cents become
      // 1250 with H (credit on the cash or bank account), an income gets S (debit).
      appendAmount(b, k.gross < 0 ? -k.gross : k.gross);
      b += income ? ";\"S\";\"EUR\";;;;" : ";\"H\";\"EUR\";;;;";
      b += map.sources[static_cast<std::size_t>(k.source - 1)];
      b += ';';
      b += contra;
      b += ";\"";
      b += key;
      b += "\";";
      char ddmm[8];
      // Day and month without the year, so 5 March becomes 0503; the year follows from the period
      // in the header.
      std::snprintf(ddmm, sizeof ddmm, "%02d%02d", k.date.day(), k.date.month());
      b += ddmm;
      b += ";\"\";;;";
      appendQuoted(b, windows1252(k.text));
      if (const std::uint64_t lasting = numbers.at(k.recno).nr) {
        // Seven separators lead from field 14 to field 21, one stands inside the pair and 103
        // follow field 22. With the 13 before the text that is 124 again, as in a row without a
        // number.
        b += beforeInfo;
        b += "\"Buchungsnummer\";\"" + std::to_string(lasting) + "\"";
        b += afterInfo;
      } else {
        b += tail;
      }
      b += "\r\n";
      out.flush();
    }
  }
  if (opt.showAccounts) {
    // The list takes the place of the batch in the output's buffer.
    out.buffer().swap(shown);
    out.flush();
    out.commit();
    return;
  }
  // The journal's anchor beside the batch (EXTF_2024.csv: EXTF_2024_anker.txt),
  // as no field of the batch holds a pruefwert; both appear, or neither.
  std::unique_ptr<Output> anchor;
  // An output without a target path has no place beside it, so no anchor file is made.
  if (numbers.anchor() && !out.target().empty()) {
    std::filesystem::path beside = out.target();
    beside.replace_filename(out.target().stem().string() + "_anker.txt");
    anchor = std::make_unique<Output>(beside);
    anchor->write(anchorFileText(*numbers.anchor()));
    anchor->finish();
  }
  // Both files are finished before either is published, so an error while finishing the batch
  // leaves the anchor unpublished as well.
  out.finish();
  if (anchor) anchor->publish();
  out.publish();
}

}  // namespace tavo3::exporter
