// The cash book: per day with bookings or counts its opening balance, each
// booking, the day's sums and its closing balance, and the counts of the
// day. Balances come from the one balance computation of the program
// (CashBalances), over every booking of the register, so a period's first
// day opens with what the books say the till held.
#include "cash_book.h"

#include <algorithm>
#include <map>

#include "book.h"
#include "booking_numbers.h"
#include "books/booking.h"
#include "cash_facts.h"
#include "export_error.h"
#include "output.h"
#include "text.h"

namespace tavo3::exporter {

namespace {

namespace fs = std::filesystem;

// Works through the text once, character by character, so the & of an inserted &lt; is not escaped
// again: a<b&c becomes a&lt;b&amp;c. Bytes of UTF-8 characters outside ASCII never equal one of
// the four and pass unchanged.
std::string esc(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string date(Date d) {
  std::string s;
  appendDate(s, d);
  return s;
}

}  // namespace

// Gathers the register's bookings, settles the period, sorts bookings and counts into days, and
// computes the balances last. cashBookPage() only formats the result. Amounts are whole cents
// throughout.
CashBook cashBookOf(const Book& book, int source, std::optional<Date> from,
                    std::optional<Date> to) {
  if (!kCashRegisters.contains(source))
    throw ExportError("Das Kassenbuch gibt es nur für eine Kasse: --quelle 1 bis 3, nicht " +
                      std::to_string(source) + ".");
  CashBook cb;
  cb.source = source;
  cb.name = book.settings().name(source);
  if (cb.name.empty()) cb.name = "Kasse " + std::to_string(source);
  const BookingNumbers numbers = BookingNumbers::of(book);
  const CashFacts facts = cashFactsOf(book, numbers);
  const std::size_t slot = static_cast<std::size_t>(source - kCashRegisters.first);
  CashBalances balances;
  balances.setOpening(source, facts.opening[slot]);
  cb.openingSource = facts.openingFrom[slot];
  cb.journalNumbers = facts.journal;

  std::vector<StoredBooking> own;
  for (std::uint32_t n = 0; n < book.count(); ++n) {
    const StoredBooking b = book.at(n);
    // A booking without a date belongs to no day, so it is left out of the balances as well as the
    // lines.
    if (b.deleted || b.source != source || b.date.empty()) continue;
    // Done for bookings outside the period too; the opening balance of the first day depends on
    // what came before it.
    balances.add(source, b.date, b.gross);
    own.push_back(b);
  }
  cb.opening = balances.openingInForce(source);
  if (cb.openingSource.empty()) cb.openingSource = "keiner erfasst, 0,00 vor der ersten Buchung";

  // `own` keeps the date order of Book::at(), so its first and last elements bound the period.
  // With no booking and no given date the period stays empty and is refused below.
  cb.from = from ? *from : (own.empty() ? Date() : own.front().date);
  cb.to = to ? *to : (own.empty() ? Date() : own.back().date);
  if (cb.from.empty() || cb.to.empty())
    throw ExportError("Die Kasse " + std::to_string(source) +
                      " hat keine Buchung; geben Sie --von und --bis an.");
  if (cb.from > cb.to)
    throw ExportError("Der Zeitraum ist verkehrt herum: --von liegt nach --bis.");

  // Keyed by day number, so the days come out ascending although the counts are added after all
  // the bookings. A day with only a count gets its own element too.
  std::map<long, CashBookDay> days;
  auto dayOf = [&](Date d) -> CashBookDay& {
    CashBookDay& day = days[d.julian()];
    day.date = d;
    return day;
  };
  for (const StoredBooking& b : own) {
    if (b.date < cb.from || b.date > cb.to) continue;
    CashBookLine line;
    line.date = b.date;
    // Falls back to the record number when there is no journal, and also for a single record whose
    // origin the replay doesn't know (0).
    line.number = facts.journal && numbers.originOf(b.recno) ? numbers.originOf(b.recno) : b.recno;
    line.text = utf8(b.text);
    (b.gross < 0 ? line.expense : line.income) = b.gross < 0 ? -b.gross : b.gross;
    // Stored without its sign, like income and expense, so the day's VAT sum adds the tax of both
    // directions and does not offset one against the other.
    line.vat = b.vat < 0 ? -b.vat : b.vat;
    CashBookDay& day = dayOf(b.date);
    // The sums are taken from `line` before it is moved into the list; after the move its content
    // must not be relied on.
    day.income += line.income;
    day.expense += line.expense;
    day.vat += line.vat;
    day.lines.push_back(std::move(line));
  }
  for (const CashCountFact& f : facts.counts) {
    if (f.cashRegister != source || f.date < cb.from || f.date > cb.to) continue;
    CashBookCount c;
    // Characters 11 to 15, counted from 0, are the hours and minutes of a full time stamp. A
    // shorter text is shown as it is, since cutting it could go past its end.
    c.time = f.time.size() >= 16 ? f.time.substr(11, 5) : f.time;
    c.expected = f.expected;
    c.counted = f.counted;
    c.difference = f.difference;
    c.booked = f.booked;
    c.denominations = f.denominations;
    dayOf(f.date).counts.push_back(std::move(c));
  }
  for (auto& [jdn, day] : days) {
    // A day opens with the balance at the end of the calendar day before, whether or not that day
    // had bookings.
    day.opening = balances.endOfDay(source, day.date.plusDays(-1));
    day.closing = balances.endOfDay(source, day.date);
    // Carries the balance from line to line: opening at 10000, an income of 2500 gives 12500 and
    // an expense of 4000 then gives 8500.
    std::int64_t running = day.opening;
    for (CashBookLine& l : day.lines)
      l.balance = running += l.income - l.expense;
    cb.income += day.income;
    cb.expense += day.expense;
    // Moves the day out of the map, so the totals above have to be added first. `days` is not used
    // after this loop.
    cb.days.push_back(std::move(day));
  }
  // Taken from the balances and not from the list of days, so both values are there even when the
  // period has no day to show.
  cb.periodOpening = balances.endOfDay(source, cb.from.plusDays(-1));
  cb.periodClosing = balances.endOfDay(source, cb.to);
  return cb;
}

namespace {

// In print the heading and period paragraph are hidden, because the table head carries the same
// title and is repeated on each page. The rules in @page number the pages, and rows are kept from
// breaking across two of them.
constexpr const char* kStyle = R"(
body{font-family:"DejaVu Sans",Arial,Helvetica,sans-serif;font-size:10pt;color:#000;margin:1.5em}
h1{font-size:15pt;margin:0 0 .2em}
p.zeitraum{margin:0 0 1em}
table{border-collapse:collapse;width:100%}
th,td{padding:2px 6px;text-align:left;vertical-align:top}
thead th{border-bottom:1.5px solid #000}
thead tr.kopf th{border:none;font-size:11pt;padding-bottom:4px}
td.bestand,th.bestand{border-left:1px solid #888}
td.b,th.b{text-align:right;white-space:nowrap}
td.nr{text-align:right;color:#444}
tr.anfang td{border-top:1.5px solid #000;font-style:italic}
tr.summe td{border-top:1px solid #888;font-weight:bold}
tr.ende td{font-weight:bold;border-bottom:1px solid #888}
tr.zaehlung td{background:#f2f2f2}
td.minus{color:#b00000}
table.uebersicht{width:auto;margin-bottom:1.2em}
table.uebersicht td{border:none;padding:1px 12px 1px 0}
p.fuss{font-size:8.5pt;color:#333;margin-top:1.2em}
@page{size:A4;margin:14mm 12mm 16mm 12mm;
  @bottom-right{content:"Seite " counter(page) " von " counter(pages);font-size:8.5pt}
  @bottom-left{content:"tavo3 Kassenbuch";font-size:8.5pt}}
@media print{body{margin:0}tr{break-inside:avoid}h1,p.zeitraum{display:none}}
)";

// `extra` is appended to the class list as it stands, so it must begin with a blank, as " bestand"
// does. A negative amount also gets the class minus, which the style colours red.
std::string amountCell(std::int64_t c, bool blankWhenZero = false, const char* extra = "") {
  if (blankWhenZero && c == 0) return "<td class=\"b\"></td>";
  return std::string("<td class=\"b") + (c < 0 ? " minus" : "") + extra + "\">" + germanAmount(c) +
         "</td>";
}

std::string balanceCell(std::int64_t c) {
  return amountCell(c, false, " bestand");
}
// Fills the balance column in the row of sums, so the row keeps its seven cells and the column its
// left border.
const char* const kNoBalance = "<td class=\"b bestand\"></td>";

// Joins the denominations as count × value, separated by commas; an empty list gives an empty
// string.
std::string pieces(const CashBookCount& c) {
  std::string s;
  for (const auto& [value, n] : c.denominations) {
    if (!s.empty()) s += ", ";
    s += std::to_string(n) + " × " + germanAmount(value);
  }
  return s;
}

}  // namespace

// Builds the whole page in memory. Names, booking texts, count times and the source of the opening
// balance go through esc(), because they can hold characters that mean something in HTML; dates
// and amounts are written directly.
std::string cashBookPage(const CashBook& cb) {
  // The name is escaped here, once. `title` is used both in the head and in the table, and must
  // not be passed through esc() again.
  const std::string title =
      "Kassenbuch " + esc(cb.name) + ", " + date(cb.from) + " bis " + date(cb.to);
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
       "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  h += "<h1>Kassenbuch " + esc(cb.name) + "</h1>\n<p class=\"zeitraum\">" + date(cb.from) +
       " bis " + date(cb.to) + "</p>\n";
  h += "<table class=\"uebersicht\">\n";
  h += "<tr><td>Anfangsbestand am " + date(cb.from) + "</td>" + amountCell(cb.periodOpening) +
       "</tr>\n";
  h += "<tr><td>Einnahmen</td>" + amountCell(cb.income) + "</tr>\n";
  h += "<tr><td>Ausgaben</td>" + amountCell(cb.expense) + "</tr>\n";
  h += "<tr><td>Endbestand am " + date(cb.to) + "</td>" + amountCell(cb.periodClosing) + "</tr>\n";
  h += "</table>\n";
  h += "<table class=\"kassenbuch\">\n<thead>\n<tr class=\"kopf\"><th colspan=\"7\">" + title +
       "</th></tr>\n<tr><th>Datum</th><th class=\"b\">Nr.</th><th>Text</th>"
       "<th class=\"b\">Einnahme</th><th class=\"b\">Ausgabe</th><th class=\"b\">USt</th>"
       "<th class=\"b bestand\">Bestand</th></tr>\n</thead>\n";
  // Each day is a table body of its own, in the order opening, bookings, sums, closing, counts.
  for (const CashBookDay& d : cb.days) {
    h += "<tbody>\n";
    h += "<tr class=\"anfang\"><td>" + date(d.date) + "</td><td></td><td>Anfangsbestand</td>" +
         "<td></td><td></td><td></td>" + balanceCell(d.opening) + "</tr>\n";
    for (const CashBookLine& l : d.lines) {
      // A zero in income, expense or VAT leaves its cell blank, so a booking shows its amount in
      // one column only. The balance is written even when it is zero.
      h += "<tr><td>" + date(l.date) + "</td><td class=\"nr\">" + std::to_string(l.number) +
           "</td><td>" + esc(l.text) + "</td>" + amountCell(l.income, true) +
           amountCell(l.expense, true) + amountCell(l.vat, true) + balanceCell(l.balance) +
           "</tr>\n";
    }
    h += "<tr class=\"summe\"><td></td><td></td><td>Summe des Tages</td>" + amountCell(d.income) +
         amountCell(d.expense) + amountCell(d.vat) + kNoBalance + "</tr>\n";
    h += "<tr class=\"ende\"><td>" + date(d.date) + "</td><td></td><td>Endbestand</td>" +
         "<td></td><td></td><td></td>" + balanceCell(d.closing) + "</tr>\n";
    for (const CashBookCount& c : d.counts) {
      // Two cells and one spanning five make up the seven columns. The note about booking appears
      // only when there is a difference.
      h += "<tr class=\"zaehlung\"><td>" + date(d.date) + "</td><td class=\"nr\">" + esc(c.time) +
           "</td><td colspan=\"5\">Kassensturz: Soll " + germanAmount(c.expected) + ", Ist " +
           germanAmount(c.counted) + ", Differenz " + germanAmount(c.difference) +
           (c.difference == 0 ? ""
            : c.booked        ? " (als KASSENDIFFERENZ gebucht)"
                              : " (nicht gebucht)");
      if (!c.denominations.empty()) h += "<br>gezählt: " + pieces(c);
      h += "</td></tr>\n";
    }
    h += "</tbody>\n";
  }
  if (cb.days.empty())
    h += "<tbody><tr><td colspan=\"7\">Keine Buchung und kein Kassensturz in diesem "
         "Zeitraum.</td></tr></tbody>\n";
  // The footer says where the opening balance comes from and which kind of number the column Nr.
  // holds, as that depends on whether there is a journal.
  h += "</table>\n<p class=\"fuss\">Anfangsbestand der Kasse: " + germanAmount(cb.opening.cents) +
       (cb.opening.date.empty() ? "" : " am Ende des " + date(cb.opening.date)) + " (" +
       esc(cb.openingSource) + "). Nr.: " +
       (cb.journalNumbers ? "die Nummer des Eintrags im Änderungsprotokoll EAPROT.LOG, der die "
                            "Buchung anlegte; sie bleibt bei jeder Reorganisation dieselbe."
                          : "die Satznummer in EA.DBF (kein Änderungsprotokoll vorhanden).") +
       " Gelöschte Buchungen zählen nicht; Umbuchungen (INTERN) zählen, denn das Geld hat die "
       "Kasse verlassen oder erreicht.</p>\n</body>\n</html>\n";
  return h;
}

// The options keep references to the fields of `args`, which are filled only when the command line
// is parsed. The command therefore lives on the heap: returning the pointer does not move it, and
// the caller must keep it until the command has run.
std::unique_ptr<CashBookCommand> addCashBookCommand(CLI::App& app) {
  auto c = std::make_unique<CashBookCommand>();
  c->sub = app.add_subcommand("kassenbuch", "Kassenbuch einer Kasse als HTML-Seite zum Drucken");
  CashBookArgs& a = c->args;
  c->sub->set_help_flag("-h,--help", "diese Hilfe zeigen");
  c->sub->group("Formate");
  c->sub->add_option("-C", a.dir, "Datenverzeichnis mit EA.DBF (Vorgabe: das aktuelle)")
      ->type_name("VERZEICHNIS");
  c->sub->add_option("--quelle", a.source, "die Kasse, 1 bis 3 (nötig)")->type_name("N");
  c->sub->add_option("--von", a.from, "erster Tag (Vorgabe: erste Buchung)")
      ->type_name("TT.MM.JJJJ");
  c->sub->add_option("--bis", a.to, "letzter Tag (Vorgabe: letzte Buchung)")
      ->type_name("TT.MM.JJJJ");
  c->sub->add_option("-o", a.output, "Ausgabedatei (Vorgabe: Standardausgabe)")->type_name("DATEI");
  return c;
}

int runCashBookCommand(const CashBookCommand& c) {
  const CashBookArgs& a = c.args;
  // The length is tested first, so source[0] exists when it is compared, and source[0] - '0' below
  // can only be 1 to 3.
  if (a.source.size() != 1 || a.source[0] < '1' || a.source[0] > '3')
    throw ExportError("Die Option --quelle braucht die Nummer einer Kasse, 1 bis 3" +
                      (a.source.empty() ? std::string(".") : ", nicht „" + a.source + "“."));
  std::optional<Date> from, to;
  // The assignment inside the condition is intended: an option not given leaves the date unset,
  // and cashBookOf() then takes the first or last booking. Text that does not parse is refused.
  if (!a.from.empty() && !(from = parseGermanDate(a.from)))
    throw ExportError("Die Option --von braucht ein Datum TT.MM.JJJJ, nicht „" + a.from + "“.");
  if (!a.to.empty() && !(to = parseGermanDate(a.to)))
    throw ExportError("Die Option --bis braucht ein Datum TT.MM.JJJJ, nicht „" + a.to + "“.");
  const fs::path dir = fs::absolute(fs::path(a.dir)).lexically_normal();
  const Book book = Book::load(dir);
  // The page is complete before any output is created, so an error in the books or the period ends
  // the command without touching the output file.
  const std::string page = cashBookPage(cashBookOf(book, a.source[0] - '0', from, to));
  removeTemporariesOnSignal();
  // No name or a single - means standard output; any other name is made absolute first.
  auto out = a.output.empty() || a.output == "-"
                 ? std::make_unique<Output>()
                 : std::make_unique<Output>(fs::absolute(fs::path(a.output)).lexically_normal());
  out->write(page);
  out->commit();
  return 0;
}

}  // namespace tavo3::exporter
