// The period is checked before the books are read, and nothing is written
// before the whole page or return is made.
#include "month_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string_view>
#include <vector>

#include "book.h"
#include "booked_rate.h"
#include "books/booking.h"
#include "books/booking_table.h"
#include "export_error.h"
#include "journal/cash_balance.h"
#include "journal/journal_entry.h"
#include "month_figures.h"
#include "month_page.h"
#include "output.h"
#include "pruefen/checker.h"
#include "selection.h"
#include "text.h"
#include "ustva.h"

namespace tavo3::exporter {

namespace {

namespace fs = std::filesystem;

const char* kMonths[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                         "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

// Digits only, exactly `width` of them.
std::optional<int> digits(const std::string& s, std::size_t width) {
  // The exact width also bounds the sum: the callers ask for four digits at most, so v cannot
  // overflow. Signs and blanks are refused like letters.
  if (s.size() != width) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The first day of the following month less one day, so leap years come from the calendar: 2024
// and 2 give 1 March 2024, then 29 February. The optional is dereferenced untested; periodOf
// checks month, quarter and year before it calls this.
Date lastOfMonth(int y, int m) {
  return Date::fromYmd(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1)->plusDays(-1);
}

void needYear(int y, const std::string& option, const std::string& value) {
  if (y < 1900 || y > 2999)
    throw ExportError("Die Option " + option + " braucht ein Jahr von 1900 bis 2999, nicht „" +
                      value + "“.");
}

Period periodOf(const PeriodArgs& a) {
  // --von and --bis together count as one choice, so either of them alone gets past the two tests
  // below and is refused in the last branch, with its own message.
  const int given =
      !a.month.empty() + !a.quarter.empty() + !a.year.empty() + (!a.from.empty() || !a.to.empty());
  if (given == 0)
    throw ExportError(
        "Kein Zeitraum angegeben: --monat JJJJ-MM, --quartal JJJJ-Q, --jahr JJJJ "
        "oder --von und --bis.");
  if (given > 1)
    throw ExportError("Nur ein Zeitraum: --monat, --quartal, --jahr oder --von/--bis.");
  Period p;
  if (!a.month.empty()) {
    // A text shorter than four characters gives a shorter substr, which digits() refuses. The
    // substr(5) below could throw std::out_of_range on it, so the length is tested first.
    const auto y = digits(a.month.substr(0, 4), 4);
    const auto m =
        a.month.size() == 7 && a.month[4] == '-' ? digits(a.month.substr(5), 2) : std::nullopt;
    if (!y || !m || *m < 1 || *m > 12)
      throw ExportError("Die Option --monat braucht JJJJ-MM mit einem Monat 01 bis 12, nicht „" +
                        a.month + "“.");
    needYear(*y, "--monat", a.month);
    p.first = *Date::fromYmd(*y, *m, 1);
    p.last = lastOfMonth(*y, *m);
    p.title = std::string(kMonths[*m - 1]) + " " + std::to_string(*y);
  } else if (!a.quarter.empty()) {
    const auto y = digits(a.quarter.substr(0, 4), 4);
    const auto q = a.quarter.size() == 6 && a.quarter[4] == '-' ? digits(a.quarter.substr(5), 1)
                                                                : std::nullopt;
    if (!y || !q || *q < 1 || *q > 4)
      throw ExportError("Die Option --quartal braucht JJJJ-Q mit einem Quartal 1 bis 4, nicht „" +
                        a.quarter + "“.");
    needYear(*y, "--quartal", a.quarter);
    // Quarter q runs from month 3q - 2 to month 3q: quarter 4 gives months 10 to 12.
    p.first = *Date::fromYmd(*y, 3 * *q - 2, 1);
    p.last = lastOfMonth(*y, 3 * *q);
    p.title = std::to_string(*q) + ". Quartal " + std::to_string(*y);
  } else if (!a.year.empty()) {
    const auto y = digits(a.year, 4);
    if (!y) throw ExportError("Die Option --jahr braucht ein Jahr JJJJ, nicht „" + a.year + "“.");
    needYear(*y, "--jahr", a.year);
    p.first = *Date::fromYmd(*y, 1, 1);
    p.last = *Date::fromYmd(*y, 12, 31);
    p.title = a.year;
  } else {
    if (a.from.empty() || a.to.empty()) throw ExportError("Der Zeitraum braucht --von und --bis.");
    const auto from = parseGermanDate(a.from), to = parseGermanDate(a.to);
    if (!from)
      throw ExportError("Die Option --von braucht ein Datum TT.MM.JJJJ, nicht „" + a.from + "“.");
    if (!to)
      throw ExportError("Die Option --bis braucht ein Datum TT.MM.JJJJ, nicht „" + a.to + "“.");
    if (*from > *to)
      throw ExportError("Der Zeitraum ist verkehrt herum: --von " + a.from + " liegt nach --bis " +
                        a.to + ".");
    // The order test above keeps the difference from being negative. Twenty calendar years have at
    // most 7305 days and stay below the limit of 7320. It also bounds memory, as MonthCalculator
    // keeps a total per day for each source.
    if (to->julian() - from->julian() > 366L * 20)
      throw ExportError("Der Zeitraum ist länger als 20 Jahre.");
    p.first = *from;
    p.last = *to;
    p.title = a.from + " bis " + a.to;
  }
  return p;
}

// The registers' opening balances from EABEST.TXT; a file that is there but
// not understood stops the page, which would show wrong balances.
std::array<std::optional<OpeningBalance>, 3> openingsOf(const fs::path& dir) {
  const auto file = findNoCase(dir, kOpeningBalancesName);
  if (!file) return {};
  const OpeningBalancesLoad load = loadOpeningBalances(file->string());
  if (!load.read)
    throw ExportError(std::string("Die Anfangsbestände ") + kOpeningBalancesName +
                      " sind nicht lesbar: " + load.why + ".");
  return load.balances;
}

// The counts of the registers from the journal. Only the lines of counts
// are parsed, so a long journal costs one scan.
// Each line of `journal` that names a count, in file order. The file is
// read in pieces of a few MB and only the lines holding the kind's name are
// cut out, so a million other entries cost one search through the bytes.
template <class Each>
void countLines(const fs::path& journal, const Each& each) {
  // The quotes belong to the search, so a longer word containing the name does not match. The name
  // may still stand elsewhere in a line, so addCounts checks the parsed kind.
  static constexpr std::string_view kKind = "\"kassensturz\"";
  // The kind's name at or after `from` (memmem: quotes are everywhere, so
  // a search that starts at the first byte would stop at each of them).
  const auto find = [](std::string_view text, std::size_t from) {
    const void* hit = ::memmem(text.data() + from, text.size() - from, kKind.data(), kKind.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
               : std::string_view::npos;
  };
  // Every line of `text` that holds the kind's name.
  const auto lines = [&](std::string_view text) {
    for (std::size_t at = find(text, 0); at != std::string_view::npos;) {
      // Goes from the hit back to the start of its line. At position 0, at - 1 would wrap around
      // to npos, and rfind would search the whole text and return its last line break.
      const std::size_t before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
      const std::size_t from = before == std::string_view::npos ? 0 : before + 1;
      const std::size_t end = std::min(text.find('\n', at), text.size());
      each(text.substr(from, end - from));
      if (end == text.size()) return;
      at = find(text, end);
    }
  };
  std::ifstream in(journal, std::ios::binary);
  std::string bytes;  // the line not yet ended, then the next piece
  std::vector<char> piece(8 << 20);
  for (;;) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last piece is usually short and sets the stream's fail state, yet its bytes count. So
    // gcount() decides; the next read yields 0 and ends the loop.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    bytes.append(piece.data(), got);
    // Only whole lines are searched; the rest stays in bytes until the next piece completes it.
    // With "ab\ncd" the search sees "ab" while "cd" waits. Otherwise a count lying across two
    // pieces would be cut in half.
    const std::size_t lastEnd = bytes.rfind('\n');
    if (lastEnd == std::string::npos) continue;
    lines(std::string_view(bytes).substr(0, lastEnd));
    bytes.erase(0, lastEnd + 1);
  }
  // The last line counts without its line end too.
  if (!bytes.empty()) lines(bytes);
}

// A line that does not parse, is of another kind or lacks the register, a valid date or one of the
// amounts is left out whole, without stopping the run. The calculator itself drops counts outside
// the period.
void addCounts(const fs::path& journal, MonthCalculator& calc) {
  std::string why;
  countLines(journal, [&](std::string_view line) {
    const auto e = journal::parseLine(line, why);
    if (!e || e->kind != journal::Kind::CashCount || !e->count || !e->cashRegister) return;
    int y = 0, m = 0, d = 0;
    // Only the date at the start is read and the rest ignored: 2024-03-05T18:30 gives 2024, 3 and
    // 5.
    if (std::sscanf(e->time.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return;
    const auto day = Date::fromYmd(y, m, d);
    const auto expected = parsePointAmount(e->count->expected);
    const auto counted = parsePointAmount(e->count->counted);
    const auto difference = parsePointAmount(e->count->difference);
    if (!day || !expected || !counted || !difference) return;
    calc.addCount(*e->cashRegister,
                  Count{*day, e->time, *expected, *counted, *difference, e->count->booked});
  });
}

// One pass feeds two sums: cash, which later gives the balance of registers 1 to 3 on a day, and
// calc, which gathers income, expenses, weeks and VAT. finish() joins them, so it must follow the
// last booking and count.
MonthFigures figuresOf(const Book& book, const Period& period, const fs::path& dir) {
  const Settings& s = book.settings();
  std::array<double, 3> rates{};
  for (int m = 1; m <= kRateCount; ++m)
    rates[static_cast<std::size_t>(m - 1)] = *s.rate(m);
  MonthCalculator calc(period, s.names, rates);
  CashBalances cash;
  const auto openings = openingsOf(dir);
  RegisterBook registers;
  for (int r = 1; r <= 3; ++r) {
    const auto& o = openings[static_cast<std::size_t>(r - 1)];
    cash.setOpening(r, o);
    if (o) registers.openings[static_cast<std::size_t>(r - 1)] = Opening{o->cents, o->date};
  }
  Progress progress(book.count());
  for (std::uint32_t n = 0; n < book.count(); ++n) {
    progress.at(n);
    const StoredBooking b = book.at(n);
    if (b.deleted) continue;
    // Comes before the test of the period, because a day's balance rests on earlier bookings too.
    // Internal transfers go in as well.
    cash.add(b.source, b.date, b.gross);
    MonthEntry e{b.date,
                 b.source,
                 b.gross,
                 b.net,
                 b.vat,
                 b.rateSelector,
                 isInternalTransferText(b.text),
                 std::nullopt};
    // The rate it was booked at matters only for the period's turnover.
    if (!e.internal && !b.date.empty() && b.date >= period.first && b.date <= period.last)
      if (const auto booked = bookedRate(book, b)) e.bookedTenths = std::llround(*booked * 10);
    // Takes bookings of any date and sorts them by period itself. Where bookedTenths stayed empty,
    // it works the rate out from the amounts.
    calc.add(e);
  }
  if (book.journal()) addCounts(*book.journal(), calc);
  // Holds cash by reference, so finish() has to run while cash is alive and after it has taken all
  // bookings.
  registers.endOfDay = [&cash](int r, Date d) { return cash.endOfDay(r, d); };
  return calc.finish(&registers);
}

PageFoot footOf(const Book& book, const fs::path& dir) {
  PageFoot foot;
  foot.journal = book.journal().has_value();
  if (!foot.journal) return foot;
  pruefen::Options options;
  options.directory = dir.string();
  const pruefen::Report r = pruefen::check(options);
  if (r.anchor) foot.anchor = PageFoot::Anchor{r.anchor->nr, r.anchor->zeit, r.anchor->pruefwert};
  // Sets either the number of findings or the error, which keeps a check that found nothing apart
  // from one that could not be carried out.
  if (r.error.empty())
    foot.findings = r.findings.size();
  else
    foot.checkError = r.error;
  return foot;
}

// Relative paths start from the current directory, those of --konten and -o too: -C does not shift
// them. Symbolic links are not followed.
fs::path absolute(const std::string& p) {
  return fs::absolute(fs::path(p)).lexically_normal();
}

}  // namespace

// CLI11 keeps references to the fields of args and fills them while parsing. On the heap their
// address stays the same when the unique_ptr moves; the object must outlive the parsing. Both
// commands share one args, and parsed() tells them apart.
std::unique_ptr<MonthCommands> addMonthCommands(CLI::App& app) {
  auto c = std::make_unique<MonthCommands>();
  c->page = app.add_subcommand("monat",
                               "Übersicht eines Zeitraums als HTML-Seite (Bestände, "
                               "Wochen, Umsatzsteuer)");
  c->vatReturn = app.add_subcommand("ustva", "Kennzahlen der Umsatzsteuer-Voranmeldung");
  PeriodArgs& a = c->args;
  for (CLI::App* sub : {c->page, c->vatReturn}) {
    sub->set_help_flag("-h,--help", "diese Hilfe zeigen");
    sub->group("Formate");
    sub->add_option("-C", a.dir, "Datenverzeichnis mit EA.DBF (Vorgabe: das aktuelle)")
        ->type_name("VERZEICHNIS");
    sub->add_option("--monat", a.month, "ein Monat")->type_name("JJJJ-MM");
    sub->add_option("--quartal", a.quarter, "ein Quartal, 1 bis 4")->type_name("JJJJ-Q");
    sub->add_option("--jahr", a.year, "ein Kalenderjahr")->type_name("JJJJ");
    sub->add_option("--von", a.from, "erster Tag, einschließlich")->type_name("TT.MM.JJJJ");
    sub->add_option("--bis", a.to, "letzter Tag, einschließlich")->type_name("TT.MM.JJJJ");
    sub->add_option("--konten", a.mapping,
                    "Kontenzuordnung (TOML); [ustva] null_prozent wählt die Kennzahl der "
                    "Umsätze zu 0 %")
        ->type_name("DATEI");
    sub->add_option("-o", a.output, "Ausgabedatei (Vorgabe: Standardausgabe)")->type_name("DATEI");
  }
  c->vatReturn->add_flag("--json", a.json, "als JSON statt als Text");
  return c;
}

int runMonthCommand(const MonthCommands& c) {
  const PeriodArgs& a = c.args;
  const Period period = periodOf(a);
  const ReturnSettings settings =
      a.mapping.empty() ? ReturnSettings{} : ReturnSettings::load(absolute(a.mapping));
  const fs::path dir = absolute(a.dir);
  const Book book = Book::load(dir);
  if (!book.settings().fromFile)
    throw ExportError("In " + dir.string() +
                      " fehlt DAT.MEM: ohne Systemdaten (Namen, Steuersätze) gibt es keine "
                      "Übersicht.");
  // The checker reads the journal and the table on its own: it runs beside
  // the sums, which need the same time again.
  std::future<PageFoot> foot;
  // Only the page has a foot, so foot.get() below stands under the same condition. The task holds
  // book and dir by reference. Should figuresOf throw, the future's destructor waits for the task,
  // and since foot is declared after both, they still exist then. An exception from the checker
  // comes out at foot.get().
  if (c.page->parsed())
    foot = std::async(std::launch::async, [&book, &dir] { return footOf(book, dir); });
  const MonthFigures figures = figuresOf(book, period, dir);
  const Kennzahlen k = kennzahlen(figures.vat, settings);
  std::string text;
  if (c.page->parsed())
    text = monthPage(figures, k, foot.get());
  else
    text = a.json ? returnJson(figures, k) : returnText(figures, k);
  removeTemporariesOnSignal();
  auto out = a.output.empty() || a.output == "-" ? std::make_unique<Output>()
                                                 : std::make_unique<Output>(absolute(a.output));
  out->write(text);
  out->commit();
  return 0;
}

}  // namespace tavo3::exporter
