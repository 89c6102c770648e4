// The auditor's data after the tax administration's description standard:
// the tables as CSV files and index.xml describing each file and column.
// The columns of each table are declared once here and give both the CSV
// header line and its description, so the two cannot drift apart.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "booked_rate.h"
#include "booking_numbers.h"
#include "cash_facts.h"
#include "formats.h"
#include "gdpdu_dtd.h"
#include "in_order.h"
#include "journal.h"
#include "text.h"

namespace tavo3::exporter {

namespace {

// Decides how index.xml describes a column and how journalValue rewrites a journal field for it.
enum class Kind { Numeric, Text, Day };

struct Column {
  const char* name;
  const char* description;
  Kind kind;
  int detail = 0;  // Numeric: decimals; Text: maximal length (0: none)
};

// The order of the columns is the order of the fields in the file. The first column is described
// as the table's primary key, so its values must be unique. The code that writes the rows does not
// read this list and has to be changed along with it.
struct TableSpec {
  const char* url;
  const char* name;
  const char* description;
  std::vector<Column> columns;
  std::vector<std::pair<const char*, const char*>> foreignKeys;  // column, table
};

// bookingRow in writeGdpdu writes these twelve fields by hand in this order.
const TableSpec kBookings{
    "buchungen.csv",
    "Buchungen",
    "Alle Buchungen des Zeitraums aus EA.DBF in Datumsfolge, auch die zum Löschen markierten",
    {{"SATZ", "Satznummer in EA.DBF (ändert sich mit jeder Reorganisation)", Kind::Numeric},
     {"BUCHUNGSNUMMER",
      "bleibende Nummer der Buchung: NR des Protokolleintrags, der sie zuerst erfasste "
      "(leer: ohne Protokoll oder vom Protokoll nicht belegt)",
      Kind::Numeric},
     {"ERFASST", "Zeitpunkt dieses Eintrags (ISO 8601 mit Zeitzone)", Kind::Text, 29},
     {"DATUM", "Buchungsdatum", Kind::Day},
     {"QUELLE", "Kasse (1 bis 3) oder Bankkonto (4 bis 8)", Kind::Numeric},
     {"TEXT", "Buchungstext", Kind::Text, 20},
     {"BRUTTO", "Bruttobetrag, Ausgaben negativ", Kind::Numeric, 2},
     {"NETTO", "Nettobetrag", Kind::Numeric, 2},
     {"BMWST", "Mehrwertsteuerbetrag", Kind::Numeric, 2},
     {"MWST", "Schlüssel des Steuersatzes (1 bis 3)", Kind::Numeric},
     {"GELOESCHT", "zum Löschen markiert (ja/nein)", Kind::Text, 4},
     {"SATZ_GEBUCHT", "Steuersatz in Prozent, zu dem gebucht wurde (aus NETTO und BMWST)",
      Kind::Numeric, 1}},
    {{"QUELLE", "Quellen"}, {"MWST", "Steuersaetze"}}};

// Inside this namespace the name hides the range tavo3::kSources, which writeGdpdu therefore
// spells out in full.
const TableSpec kSources{"quellen.csv",
                         "Quellen",
                         "Kassen und Bankkonten mit ihren Namen aus DAT.MEM",
                         {{"QUELLE", "Nummer der Quelle", Kind::Numeric},
                          {"ART", "Kasse oder Konto", Kind::Text, 5},
                          {"NAME", "Name (leer: nicht in Gebrauch)", Kind::Text, 20}},
                         {}};

const TableSpec kRates{"steuersaetze.csv",
                       "Steuersaetze",
                       "Die derzeit eingestellten Steuersätze; eine Buchung speichert nur den "
                       "Schlüssel, den Satz, zu dem sie gebucht wurde, zeigt SATZ_GEBUCHT",
                       {{"MWST", "Schlüssel des Steuersatzes", Kind::Numeric},
                        {"SATZ", "Steuersatz in Prozent", Kind::Numeric, 1}},
                       {}};

// LFD is there as the key, since MWST repeats with every change of the same rate.
const TableSpec kRateHistory{
    "steuersatzverlauf.csv",
    "Steuersatzverlauf",
    "Die Steuersätze mit der Zeit, ab der sie galten, nach dem Änderungsprotokoll",
    {{"LFD", "laufende Nummer der Zeile", Kind::Numeric},
     {"MWST", "Schlüssel des Steuersatzes", Kind::Numeric},
     {"SATZ", "Steuersatz in Prozent", Kind::Numeric, 1},
     {"GUELTIG_AB", "Zeitpunkt, ab dem er galt (ISO 8601; leer: seit Beginn des Protokolls)",
      Kind::Text, 29},
     {"NR", "Nummer des Protokolleintrags, der ihn einstellte (leer: keiner)", Kind::Numeric}},
    {}};

const TableSpec kOpeningBalances{
    "anfangsbestaende.csv",
    "Anfangsbestaende",
    "Der Anfangsbestand jeder Kasse und der Tag, an dessen Ende er gilt",
    {{"KASSE", "Kasse (Quelle 1 bis 3)", Kind::Numeric},
     {"DATUM", "Tag, an dessen Ende der Bestand gilt", Kind::Day},
     {"BETRAG", "Anfangsbestand in Euro", Kind::Numeric, 2},
     {"HERKUNFT", "EABEST.TXT oder EAPROT.LOG", Kind::Text, 10}},
    {}};

// The rows come from countColumns in cash_facts.h, so a column added or moved here must be added
// or moved there too.
const TableSpec kCounts{
    "kassenstuerze.csv",
    "Kassenstuerze",
    "Jede Zählung einer Kasse: Soll- und Istbestand, die Differenz und ob sie gebucht wurde",
    {{"NR", "Nummer des Protokolleintrags der Zählung", Kind::Numeric},
     {"ZEIT", "Zeitpunkt der Zählung (ISO 8601 mit Zeitzone)", Kind::Text, 29},
     {"KASSE", "Kasse (Quelle 1 bis 3)", Kind::Numeric},
     {"SOLL", "Sollbestand nach den Büchern", Kind::Numeric, 2},
     {"IST", "gezählter Bestand", Kind::Numeric, 2},
     {"DIFFERENZ", "Ist minus Soll", Kind::Numeric, 2},
     {"GEBUCHT", "als KASSENDIFFERENZ gebucht (ja/nein)", Kind::Text, 4},
     {"SATZ", "Satznummer der Buchung der Differenz in EA.DBF", Kind::Numeric}},
    {}};

// A rate change KMn of a system-data entry's further keys, as the program
// writes them: "KM1":{"alt":"0","neu":"19"}.
struct RateChange {
  // The key's number, 1 to 3; both rates are kept as the journal's text.
  int selector;
  std::string before, after;
};
// Searches for the exact characters instead of parsing the JSON, so a blank or another order of
// the keys inside KMn means no match. From "KM1":{"alt":"0","neu":"19"} comes the change 1, "0",
// "19". A key that is absent or cut short is passed over, and the others are still read.
std::vector<RateChange> rateChanges(const std::string& extra) {
  std::vector<RateChange> out;
  for (int m = 1; m <= 3; ++m) {
    const std::string key = "\"KM" + std::to_string(m) + "\":{\"alt\":\"";
    const auto at = extra.find(key);
    if (at == std::string::npos) continue;
    const auto b0 = at + key.size(), b1 = extra.find('"', b0);
    const std::string mid = "\",\"neu\":\"";
    // The new value must follow directly after the old one's closing quote. The test for npos
    // comes first because compare throws on a position past the end.
    if (b1 == std::string::npos || extra.compare(b1, mid.size(), mid) != 0) continue;
    const auto a0 = b1 + mid.size(), a1 = extra.find('"', a0);
    if (a1 == std::string::npos) continue;
    out.push_back({m, extra.substr(b0, b1 - b0), extra.substr(a0, a1 - a0)});
  }
  return out;
}

// A rate as DAT.MEM's text holds it ("19", "7.5") in the table's form.
std::string rateValue(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "19 %" gives an empty field. Empty text needs its own test,
  // as strtod stops at its end at once and would pass it as 0.
  return end && *end == '\0' && !text.empty() ? rateText(v) : "";
}

// Five columns for the entry, seven for the booking before the change, seven for it after, then
// three to close: 22 in all. The journal rows in writeGdpdu find a field's kind by these
// positions, so a column put in front of VORHER_DATUM shifts the 5 used there.
std::vector<Column> journalColumns() {
  std::vector<Column> c{{"NR", "laufende Nummer des Eintrags", Kind::Numeric},
                        {"ZEIT", "Zeitpunkt (ISO 8601 mit Zeitzone)", Kind::Text, 29},
                        {"ART", "Art der Änderung", Kind::Text, 20},
                        {"SATZ", "Satznummer in EA.DBF zur Zeit des Eintrags", Kind::Numeric},
                        {"BUCHUNGSNUMMER",
                         "bleibende Nummer der Buchung, um die es geht (BUCHUNGSNUMMER in "
                         "buchungen.csv)",
                         Kind::Numeric}};
  static const char* before[] = {"VORHER_DATUM", "VORHER_QUELLE", "VORHER_TEXT", "VORHER_BRUTTO",
                                 "VORHER_NETTO", "VORHER_BMWST",  "VORHER_MWST"};
  static const char* after[] = {"NACHHER_DATUM", "NACHHER_QUELLE", "NACHHER_TEXT", "NACHHER_BRUTTO",
                                "NACHHER_NETTO", "NACHHER_BMWST",  "NACHHER_MWST"};
  for (int side = 0; side < 2; ++side) {
    const char** names = side == 0 ? before : after;
    // Kinds and details run parallel to the seven names: date, source, text, three amounts, rate
    // key.
    const Kind kinds[] = {Kind::Day,     Kind::Numeric, Kind::Text,   Kind::Numeric,
                          Kind::Numeric, Kind::Numeric, Kind::Numeric};
    const int details[] = {0, 0, 20, 2, 2, 2, 0};
    for (int i = 0; i < 7; ++i)
      c.push_back(
          {names[i],
           side == 0 ? "Feld der Buchung vor der Änderung" : "Feld der Buchung nach der Änderung",
           kinds[i], details[i]});
  }
  c.push_back({"ZUSATZ", "weitere Angaben des Eintrags (JSON)", Kind::Text});
  c.push_back({"VORGAENGER", "Prüfwert des vorigen Eintrags", Kind::Text, 64});
  c.push_back({"PRUEFWERT", "SHA-256 des Eintrags", Kind::Text, 64});
  return c;
}

// Enough for text between tags; quotes stay as they are, so the result does not suit an attribute
// value.
std::string xmlEscaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Serves twice: as the first line of the CSV file and, by its length, as the number of bytes
// index.xml tells the reader to skip.
std::string headerLine(const TableSpec& t) {
  std::string s;
  for (const Column& c : t.columns) {
    if (!s.empty()) s += ';';
    s += c.name;
  }
  return s + "\r\n";
}

// Adds one table's description to index.xml. URL, names and column names go in as they stand, so
// they must be free of &, < and >; the descriptions are escaped.
void describeTable(std::string& x, const TableSpec& t,
                   std::optional<std::pair<Date, Date>> period) {
  x += "    <Table>\n";
  x += "      <URL>" + std::string(t.url) + "</URL>\n";
  x += "      <Name>" + std::string(t.name) + "</Name>\n";
  x += "      <Description>" + xmlEscaped(t.description) + "</Description>\n";
  if (period) {
    std::string from, to;
    appendDate(from, period->first);
    appendDate(to, period->second);
    x += "      <Validity>\n        <Range>\n          <From>" + from + "</From>\n          <To>" +
         to + "</To>\n        </Range>\n        <Format>DD.MM.YYYY</Format>\n      </Validity>\n";
  }
  x += "      <UTF8/>\n";
  x += "      <DecimalSymbol>,</DecimalSymbol>\n";
  x += "      <DigitGroupingSymbol>.</DigitGroupingSymbol>\n";
  // Counted in bytes and with the line end: the header MWST;SATZ of the rates table takes 9 and CR
  // LF 2, so 11 are skipped. A wrong number would make the reader start inside a line.
  x += "      <SkipNumBytes>" + std::to_string(headerLine(t).size()) + "</SkipNumBytes>\n";
  x += "      <VariableLength>\n";
  x += "        <ColumnDelimiter>;</ColumnDelimiter>\n";
  x += "        <RecordDelimiter>&#13;&#10;</RecordDelimiter>\n";
  x += "        <TextEncapsulator>\"</TextEncapsulator>\n";
  bool first = true;
  for (const Column& c : t.columns) {
    const char* tag = first ? "VariablePrimaryKey" : "VariableColumn";
    first = false;
    x += "        <" + std::string(tag) + ">\n";
    x += "          <Name>" + std::string(c.name) + "</Name>\n";
    x += "          <Description>" + xmlEscaped(c.description) + "</Description>\n";
    if (c.kind == Kind::Numeric) {
      // Columns without decimals, such as record numbers, get the empty element.
      if (c.detail > 0)
        x += "          <Numeric>\n            <Accuracy>" + std::to_string(c.detail) +
             "</Accuracy>\n          </Numeric>\n";
      else
        x += "          <Numeric/>\n";
    } else if (c.kind == Kind::Day) {
      x += "          <Date>\n            <Format>DD.MM.YYYY</Format>\n          </Date>\n";
    } else {
      x += "          <AlphaNumeric/>\n";
      if (c.detail > 0) x += "          <MaxLength>" + std::to_string(c.detail) + "</MaxLength>\n";
    }
    x += "        </" + std::string(tag) + ">\n";
  }
  // A reference names the other table by its Name, not by its file, so "Quellen" here must match
  // the name in kSources.
  for (const auto& [column, table] : t.foreignKeys)
    x += "        <ForeignKey>\n          <Name>" + std::string(column) +
         "</Name>\n          <References>" + table + "</References>\n        </ForeignKey>\n";
  x += "      </VariableLength>\n";
  x += "    </Table>\n";
}

// A text field, always enclosed.
void quoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A journal field's stored text in the column's form: dates YYYY-MM-DD as
// DD.MM.YYYY, decimal point as comma.
void journalValue(std::string& out, const std::string& v, Kind kind) {
  // The kind decides: text is quoted, 2024-03-05 becomes 05.03.2024, and 119.00 becomes 119,00. A
  // date not in the expected form takes the last way and is kept apart from its points.
  if (kind == Kind::Text) {
    quoted(out, v);
  } else if (kind == Kind::Day && v.size() == 10 && v[4] == '-' && v[7] == '-') {
    out += v.substr(8, 2) + "." + v.substr(5, 2) + "." + v.substr(0, 4);
  } else {
    for (char c : v)
      out += c == '.' ? ',' : c;
  }
}

}  // namespace

// Writes the tables first and index.xml after them, because the period it states may come from the
// bookings written. The journal is read before the rate history, which is built from the changes
// found in it. One replay of the journal serves the lasting numbers, the cash tables and the
// anchor. The folder is committed at the very end, after each file has been written.
void writeGdpdu(const Book& book, const Selection& selIn, OutputFolder& folder) {
  Selection sel = selIn;
  sel.withDeleted = true;  // the auditor sees every booking, flagged
  const Settings& s = book.settings();

  const BookingNumbers numbers = BookingNumbers::of(book);
  Output& bookings = folder.file(kBookings.url);
  bookings.write(headerLine(kBookings));
  // The rows in pieces on several cores; each piece notes its first and
  // last date, and the earliest piece with one gives the first.
  std::optional<Date> first, last;
  std::vector<std::optional<Date>> firstOf, lastOf;
  // Rounded up: at 1000 rows a piece, 2500 bookings would need 3 slots. The vectors get their full
  // size before the work starts, as pieces on several cores write to their own slots without a
  // lock, and growing a vector would move the slots under them.
  firstOf.resize((std::size_t(book.count()) + kRowsPerPiece - 1) / kRowsPerPiece);
  lastOf.resize(firstOf.size());
  // One booking's row.
  const auto bookingRow = [&](std::string& b, const StoredBooking& k) {
    b += std::to_string(k.recno);
    b += ';';
    // Number 0 means the journal knows none. Both fields then stay empty, but their separators are
    // written, so the later columns keep their places.
    if (const BookingNumber& lasting = numbers.at(k.recno); lasting.nr != 0) {
      b += std::to_string(lasting.nr);
      b += ';';
      quoted(b, lasting.time);
    } else {
      b += ';';
    }
    b += ';';
    appendDate(b, k.date);
    b += ';';
    b += std::to_string(k.source);
    b += ';';
    quoted(b, utf8(k.text));
    b += ';';
    appendAmounts(b, k.gross, k.net, k.vat);
    b += std::to_string(k.rateSelector);
    b += k.deleted ? ";\"ja\";" : ";\"nein\";";
    // Amounts that fit no rate leave the last field empty; the booking is still exported.
    if (const auto rate = bookedRate(book, k)) b += rateText(*rate);
    b += "\r\n";
  };
  Progress progress(book.count());
  const auto rows = [&](std::size_t piece, std::uint32_t from, std::uint32_t to, std::string& b) {
    for (std::uint32_t n = from; n < to; ++n) {
      const StoredBooking k = book.at(n);
      if (!sel.takes(k)) continue;
      // The bookings come in date order, so the first dated row of a piece has its earliest date
      // and the last its latest. Rows without a date are written but do not touch the period.
      if (!k.date.empty()) {
        if (!firstOf[piece]) firstOf[piece] = k.date;
        lastOf[piece] = k.date;
      }
      bookingRow(b, k);
    }
  };
  inOrder(book.count(), rows, [&](std::size_t piece, std::uint32_t from, const std::string& text) {
    progress.at(from);
    // The pieces arrive here in order: the first date found stays, while the last is replaced by
    // that of each later piece that has one.
    if (!first) first = firstOf[piece];
    if (lastOf[piece]) last = lastOf[piece];
    bookings.write(text);
    bookings.flush();
  });

  Output& sources = folder.file(kSources.url);
  sources.write(headerLine(kSources));
  // Every source gets a row, with or without a name, so the QUELLE of a booking finds its match.
  for (int q = tavo3::kSources.first; q <= tavo3::kSources.last; ++q) {
    std::string line =
        std::to_string(q) + (kCashRegisters.contains(q) ? ";\"Kasse\";" : ";\"Konto\";");
    quoted(line, s.name(q));
    sources.write(line + "\r\n");
  }

  Output& rates = folder.file(kRates.url);
  rates.write(headerLine(kRates));
  for (int m = 1; m <= kRateCount; ++m)
    rates.write(std::to_string(m) + ";" + rateText(*s.rate(m)) + "\r\n");

  // Made here and not as a constant above because its columns are put together by code. It is
  // described in index.xml only if the book has a journal, as otherwise no such file is written.
  TableSpec journalSpec{
      "protokoll.csv",
      "Protokoll",
      "Das Änderungsprotokoll EAPROT.LOG: jede Änderung der Buchungen; der letzte "
      "Eintrag mit Nummer und Prüfwert (der Anker) steht in anker.txt",
      journalColumns(),
      {}};
  // Each key's rate from the start of the journal, then every change.
  struct HistoryRow {
    // One line of the rate history, already as text. An empty start and entry number mark a rate
    // that held from the beginning.
    int selector;
    std::string rate, from, nr;
  };
  std::vector<HistoryRow> history;
  // Indexed by the rate's key, 1 to 3; slot 0 stays unused.
  std::array<bool, 4> changed{};
  if (book.journal()) {
    Output& journal = folder.file(journalSpec.url);
    journal.write(headerLine(journalSpec));
    // Each entry's row is made on the cores that read the journal; here
    // the rows are written in order and the rate changes gathered.
    const auto row = [&](const JournalEntry& e, std::string& j) {
      j += std::to_string(e.number) + ";";
      quoted(j, e.time);
      j += ';';
      quoted(j, e.kind);
      j += ';';
      if (e.record) j += std::to_string(*e.record);
      j += ';';
      if (const std::uint64_t lasting = numbers.ofEntry(static_cast<std::uint64_t>(e.number)))
        j += std::to_string(lasting);
      // A side the entry lacks still gives its seven separators, so ZUSATZ and the fields after it
      // stay in their columns.
      for (const auto* side : {&e.before, &e.after}) {
        for (std::size_t i = 0; i < 7; ++i) {
          j += ';';
          // The first side starts at column 5, the second at 12: the text after the change (i = 2)
          // is column 5 + 7 + 2 = 14, NACHHER_TEXT.
          const Column& c = journalSpec.columns[5 + (side == &e.before ? 0 : 7) + i];
          if (*side) journalValue(j, (**side)[i], c.kind);
        }
      }
      j += ';';
      quoted(j, e.extra);
      j += ';';
      quoted(j, e.previous);
      j += ';';
      quoted(j, e.hash);
      j += "\r\n";
    };
    // The first function runs on several cores and must not change anything shared. History and
    // changed are touched only in the second, which gets the entries in order.
    readJournal(*book.journal(), row, [&](const JournalEntry& e, const std::string& line) {
      if (e.kind == "systemdaten")
        for (const RateChange& c : rateChanges(e.extra)) {
          // The first change of a key also tells the rate before it. A change from 16 to 19 gives
          // two rows, 16 without a start and 19 from the entry's time; a further change of that
          // key adds one.
          if (!changed[static_cast<std::size_t>(c.selector)])
            history.push_back({c.selector, rateValue(c.before), "", ""});
          changed[static_cast<std::size_t>(c.selector)] = true;
          history.push_back({c.selector, rateValue(c.after), e.time, std::to_string(e.number)});
        }
      journal.write(line);
      journal.flush();
    });
  }

  // A key without a change in the journal has held today's rate throughout. Without a journal this
  // gives all three rows.
  for (int m = 1; m <= 3; ++m)
    if (!changed[static_cast<std::size_t>(m)]) history.push_back({m, rateText(*s.rate(m)), "", ""});
  // Sorts by key alone; a stable sort is needed to keep the changes of one key in the order of the
  // journal.
  std::stable_sort(history.begin(), history.end(), [](const HistoryRow& x, const HistoryRow& y) {
    return x.selector < y.selector;
  });
  Output& rateHistory = folder.file(kRateHistory.url);
  rateHistory.write(headerLine(kRateHistory));
  std::size_t row = 0;
  for (const HistoryRow& h : history) {
    std::string line =
        std::to_string(++row) + ";" + std::to_string(h.selector) + ";" + h.rate + ";";
    if (!h.from.empty()) quoted(line, h.from);
    rateHistory.write(line + ";" + h.nr + "\r\n");
  }

  // Works from the numbers replayed above. An unreadable balances file throws here, before the
  // folder is committed.
  const CashFacts cash = cashFactsOf(book, numbers);
  Output& opening = folder.file(kOpeningBalances.url);
  opening.write(headerLine(kOpeningBalances));
  for (int q = kCashRegisters.first; q <= kCashRegisters.last; ++q) {
    const std::size_t slot = static_cast<std::size_t>(q - kCashRegisters.first);
    const auto& o = cash.opening[slot];
    // A register without a known opening balance gets no row, which keeps it apart from one that
    // opened with 0.
    if (!o) continue;
    std::string line = std::to_string(q) + ";";
    appendDate(line, o->date);
    line += ";";
    appendAmount(line, o->cents);
    line += ";";
    quoted(line, cash.openingFrom[slot]);
    opening.write(line + "\r\n");
  }
  Output& counts = folder.file(kCounts.url);
  counts.write(headerLine(kCounts));
  for (const CashCountFact& c : cash.counts) {
    std::string line;
    // The cells append to this line and use quoted for text, so counts look like the other tables.
    DelimitedCells cells{line, quoted};
    countColumns(c, cells);
    counts.write(line + "\r\n");
  }

  // The period the bookings table covers: the one asked for, else that of
  // its bookings.
  std::optional<std::pair<Date, Date>> period;
  // Each end is settled by itself: with only a start asked for, the end is the date of the last
  // booking written. If an end stays unknown, as with no dated bookings and no selection, the
  // table is described without a period.
  const std::optional<Date> periodFrom = sel.from ? sel.from : first;
  const std::optional<Date> periodTo = sel.to ? sel.to : last;
  if (periodFrom && periodTo) period = {*periodFrom, *periodTo};
  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<!DOCTYPE DataSet SYSTEM \"" + std::string(kGdpduDtdName) + "\">\n";
  x += "<DataSet>\n  <Version>1.0</Version>\n  <Media>\n";
  x += "    <Name>Kassenbuch und Kontoführung</Name>\n";
  describeTable(x, kBookings, period);
  describeTable(x, kSources, std::nullopt);
  describeTable(x, kRates, std::nullopt);
  describeTable(x, kRateHistory, std::nullopt);
  describeTable(x, kOpeningBalances, std::nullopt);
  describeTable(x, kCounts, std::nullopt);
  // The same test as for writing the file, so index.xml does not name a file that is not in the
  // folder.
  if (book.journal()) describeTable(x, journalSpec, std::nullopt);
  x += "  </Media>\n</DataSet>\n";
  folder.file("index.xml").write(x);
  // Stored under the name the DOCTYPE line gives, so a reader finds it beside index.xml.
  folder.file(kGdpduDtdName).write(kGdpduDtd);
  if (numbers.anchor()) folder.file("anker.txt").write(anchorFileText(*numbers.anchor()));
  folder.commit();
}

}  // namespace tavo3::exporter
