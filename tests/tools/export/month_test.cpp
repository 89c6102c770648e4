// tavo3-export monat and ustva as their users meet them: the page of one
// month of a small shop loaded by headless Chromium (DOM, PDF, SVG), each
// drawn day's balance against the books replayed to that day, the return's
// boxes against the program's printed "Umsatz" report and against hledger,
// on the shop's month and on a quarter of generated books; and bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "app/context/table_setup.h"
#include "app/reports/report_writer.h"
#include "base/cp437.h"
#include "books/system_data.h"
#include "journal/cash_balance.h"
#include "journal/journal.h"
#include "month_figures.h"
#include "support/browser.h"
#include "support/fake_printer_port.h"
#include "support/run_context.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The outcome of one shell run. status keeps -1 when the command did not exit normally, for
// instance when a signal ended it, so it can't be taken for an exit code from 0 to 255.
struct Result {
  int status = -1;
  std::string out, err;
};

// Wraps a string in single quotes for the shell, where nothing inside is expanded. A quote within
// it has to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command through the shell with `dir` as its working directory, so relative paths in the
// command are resolved there. `dir` is quoted here, but the command goes in as it is: callers
// quote their own parts. Standard output and standard error go to separate files, because the
// tests check them apart.
Result sh(const fs::path& dir, const std::string& command) {
  std::string pattern = (fs::temp_directory_path() / "tavo3-month-run.XXXXXX").string();
  // The capture directory lies in the system's temporary directory under a name of its own, not in
  // `dir`. The bad input test lists the directory above the books and expects nothing but its own
  // two entries there.
  const fs::path capture = ::mkdtemp(pattern.data());
  const std::string line = "cd " + quoted(dir.string()) + " && " + command + " >" +
                           quoted((capture / "out").string()) + " 2>" +
                           quoted((capture / "err").string());
  Result r;
  const int st = std::system(line.c_str());
  // The value from system() is a wait status, not the exit code; it has to be unpacked before a
  // test can compare it with 0 or 2.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = readFile(capture / "out");
  r.err = readFile(capture / "err");
  fs::remove_all(capture);
  return r;
}

// Runs the exporter as a process of its own, each argument quoted separately. It sees only what is
// on disk, so tests sync or close their table first. An output path such as ../maerz.html lands
// beside the books' directory, not in it.
Result exportRun(const fs::path& dir, const std::vector<std::string>& args) {
  std::string cmd = quoted(TAVO3_EXPORT_BINARY);
  for (const auto& a : args)
    cmd += " " + quoted(a);
  return sh(dir, cmd);
}

// Writes cents the way the page prints money: 123456 gives 1.234,56 and -5 gives -0,05. The sign
// is taken off first and put back at the end, since -5 / 100 is 0 and would lose it.
std::string germanCents(long long c) {
  const bool minus = c < 0;
  long long a = minus ? -c : c;
  std::string euros = std::to_string(a / 100), grouped;
  for (std::size_t i = 0; i < euros.size(); ++i) {
    // A dot goes in wherever a multiple of three digits is still to come. For 1234 that is before
    // the 2, with three digits left; the test on i keeps 123 from starting with a dot.
    if (i && (euros.size() - i) % 3 == 0) grouped += '.';
    grouped += euros[i];
  }
  char cents[4];
  std::snprintf(cents, sizeof cents, "%02lld", a % 100);
  return (minus ? "-" : "") + grouped + "," + cents;
}

// One booking of the hand-made shop, with amounts in whole cents so that expected sums are exact.
// Expenses are negative. The selector runs from 1 to 3 and picks sys.rates[selector - 1].
struct Shop {
  Date date;
  int source;
  const char* text;
  long long gross, net, vat;  // cents
  int selector;
  bool deleted = false;
};

// The result of fromYmd is dereferenced without a check, so this is only for dates that exist in
// the calendar.
Date day(int y, int m, int d) {
  return *Date::fromYmd(y, m, d);
}

// A small shop: two tills, two accounts, rates 19 / 7 / 0, money taken from
// the till to the bank, a till that runs below zero for nine days and is
// counted on the 14th with a difference (booked); the first till has an
// opening balance of 150,00 at the end of 29.02.
const std::vector<Shop> kShop = {
    {day(2024, 2, 27), 1, "BARVERKAUF", 5950, 5000, 950, 1},
    {day(2024, 2, 28), 4, "RNG.-EINGANG 17", 100000, 84034, 15966, 1},
    {day(2024, 3, 1), 1, "BARVERKAUF", 11900, 10000, 1900, 1},
    {day(2024, 3, 1), 2, "BARVERKAUF", 2140, 2000, 140, 2},
    {day(2024, 3, 4), 1, "BARVERKAUF", 10705, 10005, 700, 2},
    {day(2024, 3, 5), 2, "SONSTIGES", -4000, -3361, -639, 1},
    {day(2024, 3, 7), 4, "RNG.-EINGANG 18", 23800, 20000, 3800, 1},
    {day(2024, 3, 8), 1, "INTERN", -20000, -20000, 0, 3},
    {day(2024, 3, 8), 4, "INTERN", 20000, 20000, 0, 3},
    {day(2024, 3, 11), 5, "MIETE", -119000, -100000, -19000, 1},
    {day(2024, 3, 12), 4, "GUTSCHEIN", 5000, 5000, 0, 3},
    {day(2024, 3, 14), 2, "BARVERKAUF", 1999, 1680, 319, 1},
    {day(2024, 3, 14), 1, "SONSTIGES", -5350, -5000, -350, 2},
    {day(2024, 3, 14), 2, "KASSENDIFFERENZ", -139, -139, 0, 3},
    {day(2024, 3, 20), 2, "BARVERKAUF", 99, 93, 6, 2, true},
    {day(2024, 3, 28), 5, "BANKGEBUEHR", -1250, -1250, 0, 3},
    {day(2024, 3, 31), 2, "BARVERKAUF", 5000, 4202, 798, 1},
    {day(2024, 4, 2), 1, "BARVERKAUF", 119, 100, 19, 1},
};

class MonthPage : public RunFixture {
 protected:
  // Builds the shop's books on disk: bookings, system data and the opening balance. It leaves the
  // table open, because some tests still need it for the journal or the printed report; each test
  // closes it before it runs the exporter.
  MonthPage() {
    data = dir.path() / "laden";
    fs::create_directory(data);
    // The steps below that name no directory, such as saving DAT.MEM, work relative to the current
    // directory, so the change has to come before them.
    fs::current_path(data);
    openBookingTable(app);
    sys.sourceName(1) = "Ladenkasse";
    sys.sourceName(2) = cp437::lit("Marktkasse Süd");
    sys.sourceName(4) = "GIROKONTO";
    sys.sourceName(5) = "SPARKASSE & CO";
    sys.rates[0] = Number::integer(19);
    sys.rates[1] = Number::integer(7);
    sys.rates[2] = Number::integer(0);
    for (const Shop& b : kShop) {
      // appendBooking takes euros while the shop is kept in cents, hence the divisions by 100.
      appendBooking(table, b.date, b.source, b.text, b.gross / 100.0, b.net / 100.0, b.vat / 100.0,
                    b.selector);
      // The mark is set right after the append, while the new booking is still the current one.
      // The record stays in the table, so the tests can show that a deleted sale of 0,99 on 20.03.
      // counts nowhere.
      if (b.deleted) table.markDeleted();
    }
    table.sync();
    EXPECT_TRUE(saveSystemData(con.environment(), sys, "DAT.MEM"));
    OpeningBalances openings;
    // Slot 0 belongs to source 1. replayed() has the same rule built in, so an opening balance for
    // another source would need a change there too.
    openings[0] = OpeningBalance{kOpening, day(2024, 2, 29)};
    writeFile(data / kOpeningBalancesName, openingBalancesText(openings));
  }

  // The program's own journal of these books: a start that takes over
  // every booking, and an end.
  void writeJournal() {
    // The journal's clock returns this string by reference. Assigning a new time before a call
    // therefore dates the entries that follow, and the test doesn't depend on the real time. Call
    // this while the table is still open, since both start and end are given it.
    std::string now = "2024-03-01T08:00:00.000+01:00";
    journal::Journal j((data / "EAPROT.LOG").string(), "3.0", [&now] { return now; });
    j.start(table);
    now = "2024-03-14T18:30:00.000+01:00";
    journal::CountDetails count;
    // The second till by the books on 14.03.: 21,40 - 40,00 + 19,99 = 1,39. Nothing was counted,
    // so the difference is -1,39, the same amount as the KASSENDIFFERENZ booking in kShop.
    count.expected = "1.39";
    count.counted = "0.00";
    count.difference = "-1.39";
    count.booked = true;
    // 14 is the position of that booking in kShop, counted from 1. Inserting a booking before it
    // means changing this number.
    j.cashCount(2, count, 14);  // the KASSENDIFFERENZ booking
    // The offset changes from +01:00 to +02:00 because German summer time began on 31.03.2024.
    now = "2024-04-01T08:00:00.000+02:00";
    j.end(table);
    j.sync();
  }

  // The balance of `source` at the end of `d`, replayed from the bookings.
  // The first till holds kOpening at the end of 29.02.: what came before is
  // in it, what comes after is added (and what lies between a day before
  // and 29.02. taken off).
  static long long replayed(int source, Date d) {
    // Sums the gross amounts of one source up to and including a day, leaving out deleted
    // bookings.
    auto through = [source](Date last) {
      long long sum = 0;
      for (const Shop& b : kShop)
        if (b.source == source && !b.deleted && b.date <= last) sum += b.gross;
      return sum;
    };
    if (source != 1) return through(d);
    // One formula serves both directions. On 01.03. the first till holds 150,00 + (59,50 + 119,00)
    // - 59,50 = 269,00. In June 2023 nothing is booked yet, so it is 150,00 + 0 - 59,50 = 90,50.
    return kOpening + through(d) - through(day(2024, 2, 29));
  }

  static constexpr long long kOpening = 15000;

  fs::path data;
};

// Every number in a data-cent attribute of the element that carries `marker`.
std::vector<long long> centsOf(const std::string& dom, const std::string& marker) {
  const auto at = dom.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  if (at == std::string::npos) return {};
  // The marker may stand anywhere within the tag, so the search goes back to its opening bracket
  // and on to its closing one. That way data-cent is found whether it comes before or after the
  // marker, and never taken from a neighbouring element.
  const auto open = dom.rfind('<', at);
  const auto close = dom.find('>', at);
  const std::string tag = dom.substr(open, close - open);
  const auto attr = tag.find("data-cent=\"");
  EXPECT_NE(attr, std::string::npos);
  // 11 is the length of the attribute's name with its equals sign and opening quote. The numbers
  // are separated by blanks and read until the stream gives out.
  std::istringstream in(tag.substr(attr + 11, tag.find('"', attr + 11) - attr - 11));
  std::vector<long long> v;
  for (long long c; in >> c;)
    v.push_back(c);
  return v;
}

TEST_F(MonthPage, TheBrowserShowsTheMonthAsTheBooksHaveIt) {
  TAVO3_NEED_BROWSER();
  // The journal has to be written before the table is closed, and the page's foot is later
  // compared with what tavo3-pruefen reports about it.
  writeJournal();
  table.close();
  const Result r = exportRun(data, {"monat", "--monat", "2024-03", "-o", "../maerz.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path page = dir.path() / "maerz.html";
  const std::string html = readFile(page);
  EXPECT_EQ(svgProblems(html, dir.path() / "svg"), "");
  // Self-contained: nothing that would load from elsewhere, no script
  // (the SVG namespace is a name, not an address).
  std::string own = html;
  for (std::size_t at;
       (at = own.find("xmlns=\"http://www.w3.org/2000/svg\"")) != std::string::npos;)
    own.erase(at, 34);
  // The last entry looks for url(h and not for url( alone, so references within the page, such as
  // url(#name), stay allowed.
  for (const char* outside : {"http:", "https:", "<script", "<link", "@import", "src=", "url(h"})
    EXPECT_THAT(own, Not(HasSubstr(outside))) << outside;

  const BrowserView v = viewInBrowser(page, dir.path() / "browser");
  // TAVO3_KEEP_PAGES=DIR keeps the page, its PDF and its screenshot to look at.
  if (const char* keep = std::getenv("TAVO3_KEEP_PAGES"))
    for (const fs::path& p : {page, v.pdf, v.png})
      fs::copy_file(p, fs::path(keep) / p.filename(), fs::copy_options::overwrite_existing);
  // The table per source, as the books give it (opening at the end of 29.02.).
  struct Row {
    // The amounts are in cents, and in each row opening, income, expenses and internal movements
    // add up to closing. For source 1: 15000 + 22605 - 5350 - 20000 = 12255. Money moved between
    // till and bank has a column of its own and is in neither income nor expenses.
    int source;
    long long opening, income, expenses, internal, closing;
  } rows[] = {
      {1, 15000, 22605, -5350, -20000, 12255},
      {2, 0, 9139, -4139, 0, 5000},
      {4, 100000, 28800, 0, 20000, 148800},
      {5, 0, 0, -120250, 0, -120250},
  };
  for (const Row& row : rows) {
    std::string expected = "<tr data-quelle=\"" + std::to_string(row.source) + "\">";
    const auto at = v.dom.find(expected);
    ASSERT_NE(at, std::string::npos) << expected;
    const std::string tr = v.dom.substr(at, v.dom.find("</tr>", at) - at);
    std::string cells;
    for (long long c : {row.opening, row.income, row.expenses, row.internal, row.closing})
      cells += germanCents(c) + "|";
    // The class may carry more than n, as negative amounts have "n neg". Only the first five such
    // cells of the row are compared.
    const std::regex cell(R"(<td class="n[^"]*">([^<]*)</td>)");
    std::string got;
    int n = 0;
    for (std::sregex_iterator it(tr.begin(), tr.end(), cell), end; it != end && n < 5; ++it, ++n)
      got += (*it)[1].str() + "|";
    EXPECT_EQ(got, cells) << "Quelle " << row.source;
  }
  EXPECT_THAT(v.dom, HasSubstr("Anfangsbestand 150,00 am 29.02.2024"));
  EXPECT_THAT(v.dom, HasSubstr("<tr data-kasse=\"2\"><th>Marktkasse Süd</th><td>14.03.2024 "
                               "18:30</td><td class=\"n\">1,39</td><td class=\"n\">0,00</td><td "
                               "class=\"n neg\">-1,39</td><td>ja</td></tr>"));
  EXPECT_THAT(v.dom, HasSubstr("1, Differenz -1,39"));
  EXPECT_THAT(v.dom, HasSubstr("SPARKASSE &amp; CO"));
  // kShop has 18 bookings. Two are from February, one is from April and one is deleted, which
  // leaves 14; the internal ones are the two sides of the same 200,00 taken to the bank.
  EXPECT_THAT(v.dom, HasSubstr("14 Buchungen, davon 2 interne Bewegungen"));
  // The boxes by hand: income net at 19 % is 10000 + 20000 + 1680 + 4202
  // cents, at 7 % 2000 + 10005; the deleted sale and April's are not in.
  EXPECT_THAT(v.dom, HasSubstr("<tr data-kz=\"81\"><td>81</td><td>Umsätze zu 19 %, "
                               "Bemessungsgrundlage (volle Euro)</td><td class=\"n\">358</td>"));
  EXPECT_THAT(v.dom, HasSubstr("<td>86</td><td>Umsätze zu 7 %, Bemessungsgrundlage (volle "
                               "Euro)</td><td class=\"n\">120</td>"));
  // Input VAT: 639 + 19000 + 350; the balance: 358*19 + 120*7 - 19989 cents.
  EXPECT_THAT(v.dom, HasSubstr("<td class=\"n\">199,89</td>"));
  // In cents: 358 * 19 = 6802 and 120 * 7 = 840, together 7642; less 19989 of input VAT that is
  // -12347. The tax is worked out on the whole euros of the boxes, not on the VAT of the single
  // bookings.
  EXPECT_THAT(v.dom, HasSubstr("Überschuss (Erstattung)</td><td class=\"n neg\">-123,47</td>"));
  // Only the voucher of 50,00 counts here. The 200,00 paid into the bank has the same selector but
  // is an internal movement, not turnover.
  EXPECT_THAT(v.dom, HasSubstr("Umsätze zu 0 %: netto 50,00."));

  // The foot: what tavo3-pruefen itself says of these books.
  const Result check = sh(data, quoted(TAVO3_PRUEFEN_BINARY) + " --json .");
  const auto report = nlohmann::json::parse(check.out);
  const Result anchor = sh(data, quoted(TAVO3_PRUEFEN_BINARY) + " --anker --json .");
  const auto a = nlohmann::json::parse(anchor.out)["anker"];
  const std::size_t findings = report["befunde"].size();
  // The expected foot is put together from the checker's own answer, so the test holds no fixed
  // check value and still passes when the journal's contents change.
  std::string foot = "Journal: Eintrag Nr. " + std::to_string(a["nr"].get<int>()) + " vom " +
                     a["zeit"].get<std::string>() + ", Prüfwert <code>" +
                     a["pruefwert"].get<std::string>() + "</code> · tavo3-pruefen: ";
  foot += findings == 0 ? "keine Befunde"
                        : std::to_string(findings) + (findings == 1 ? " Befund" : " Befunde");
  EXPECT_THAT(v.dom, HasSubstr(foot));

  // On paper: A4, the charts and tables on their pages, the figures readable.
  EXPECT_THAT(v.pdfPageSize, HasSubstr("(A4)"));
  EXPECT_EQ(v.pdfPages, 2);
  // A form feed ends each page in the text taken from the PDF, so everything before the first one
  // is page one.
  const std::string firstPage = v.pdfText.substr(0, v.pdfText.find('\f'));
  EXPECT_THAT(firstPage, HasSubstr("Übersicht März 2024"));
  EXPECT_THAT(firstPage, HasSubstr("Bestand am Ende jedes Tages"));
  EXPECT_THAT(firstPage, HasSubstr("-1.202,50"));  // the second account's closing balance
  for (const char* onPaper : {"Einnahmen und Ausgaben je Woche", "Umsatzsteuer-Voranmeldung",
                              "Vorsteuer aus Rechnungen anderer Unternehmer", "199,89", "-123,47"})
    EXPECT_THAT(v.pdfText, HasSubstr(onPaper)) << onPaper;
  EXPECT_GT(fs::file_size(v.png), 20000u);
}

// Checks the chart twice for each source and day: the cents in data-cent against replayed(), and
// the height of the drawn point against the same balance. writeJournal() is not called here,
// because the end of the test expects the foot for books without a journal.
TEST_F(MonthPage, EachDrawnDayIsTheBooksReplayedToThatDay) {
  table.close();
  const Result r = exportRun(data, {"monat", "--monat", "2024-03", "-o", "../maerz.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = readFile(dir.path() / "maerz.html");
  // The chart's scale, to read the drawn points back.
  auto attr = [&](const std::string& name) {
    const auto at = html.find(name + "=\"");
    EXPECT_NE(at, std::string::npos) << name;
    return std::stod(html.substr(at + name.size() + 2));
  };
  // Two pairs tie the vertical scale down: a balance of lowCents is drawn at lowY and one of
  // highCents at highY.
  const double lowCents = attr("data-unten-cent"), highCents = attr("data-oben-cent");
  const double lowY = attr("data-unten-y"), highY = attr("data-oben-y");
  int belowZero = 0;
  for (int source : {1, 2, 4, 5}) {
    const std::string marker = "class=\"bestand\" data-quelle=\"" + std::to_string(source) + "\"";
    const std::vector<long long> drawn = centsOf(html, marker);
    ASSERT_EQ(drawn.size(), 31u) << source;
    const auto at = html.find(marker);
    // The first points list after the marker is taken as this source's line; 8 is the length of
    // the attribute's name with its equals sign and opening quote.
    const auto p = html.find("points=\"", at) + 8;
    std::istringstream points(html.substr(p, html.find('"', p) - p));
    for (int d = 1; d <= 31; ++d) {
      const long long books = replayed(source, day(2024, 3, d));
      EXPECT_EQ(drawn[static_cast<std::size_t>(d - 1)], books) << source << " am " << d << ".3.";
      double x = 0, y = 0;
      char comma = 0;
      ASSERT_TRUE(points >> x >> comma >> y);
      // Straight interpolation between the two ends of the scale. SVG counts y downwards, so a
      // higher balance means a smaller y and the share is subtracted from lowY. The tolerance of
      // 0.06 lets a coordinate rounded to one decimal pass, as that is off by 0.05 at most.
      const double expectedY =
          lowY - (static_cast<double>(books) - lowCents) / (highCents - lowCents) * (lowY - highY);
      EXPECT_NEAR(y, expectedY, 0.06) << source << " am " << d << ".3.";
      if (books < 0) ++belowZero;
    }
  }
  // Register 2 is below zero on 5. to 13.3., account 2 from the 11th on.
  EXPECT_EQ(belowZero, 9 + 21);
  std::size_t crosses = 0;
  for (std::size_t at = 0; (at = html.find("<path class=\"minus\" d=\"M", at)) != std::string::npos;
       ++at)
    ++crosses;
  EXPECT_EQ(crosses, static_cast<std::size_t>(belowZero) + 1);  // and one in the legend
  // No journal: the foot says so, and no anchor is shown.
  EXPECT_THAT(html, HasSubstr("Kein Journal (EAPROT.LOG fehlt)"));
  EXPECT_THAT(html, Not(HasSubstr("Prüfwert")));
}

// The printed "Umsatz" overall report of a period (income sums from the
// paper, expense sums from the report's state) as the return's boxes.
struct PrintedReport {
  // Indexed by selector, 1 to 3, in cents; slot 0 stays empty so that no index has to be shifted.
  std::array<long long, 4> incomeNet{}, incomeVat{}, expenseNet{}, expenseVat{};
};

// Prints the report into the fake port and reads the sums back. The table has to be open, so
// callers do this before they close it for the exporter. Output from before is cleared first, or
// an older report's figures would be found as well.
PrintedReport printUmsatz(App& app, BookingTable& table, FakePrinterPort& port, Date from,
                          Date to) {
  table.clearFilter();
  port.taken.clear();
  ReportSums st;
  writeReport(app, st, from, "GESAMTÜBERSICHT", Listing::TurnoverOnly, ReportDevice::Printer, to,
              Totals::Shown);
  PrintedReport p;
  const std::string& paper = port.taken;
  int m = 1;
  // 13 is the length of the label searched for, and the amount is read from the 12 characters
  // after it. Rounding, not cutting off, turns it into cents, because a decimal amount times 100
  // can come out just below the whole number.
  for (std::size_t at = 0; (at = paper.find("% Netto Ein: ", at)) != std::string::npos; ++at, ++m)
    p.incomeNet[static_cast<std::size_t>(m)] =
        std::llround(std::stod(paper.substr(at + 13, 12)) * 100);
  // m starts at 1, so 4 means that exactly three sums were found, one for each selector.
  EXPECT_EQ(m, 4);
  m = 1;
  for (std::size_t at = 0; (at = paper.find("% Mwst Ein: ", at)) != std::string::npos; ++at, ++m)
    p.incomeVat[static_cast<std::size_t>(m)] =
        std::llround(std::stod(paper.substr(at + 12, 12)) * 100);
  const ReportSum* net[] = {nullptr, &st.netAtRate[0], &st.netAtRate[1], &st.netAtRate[2]};
  const ReportSum* vat[] = {nullptr, &st.vatAtRate[0], &st.vatAtRate[1], &st.vatAtRate[2]};
  for (std::size_t i = 1; i <= 3; ++i) {
    p.expenseNet[i] = net[i]->cents();
    p.expenseVat[i] = vat[i]->cents();
  }
  return p;
}

// The boxes the printed report gives, by the selectors' rates (percent).
nlohmann::json boxesOf(const PrintedReport& p, const std::array<int, 4>& rateOfSelector) {
  long long net19 = 0, net7 = 0, input = 0;
  for (std::size_t m = 1; m <= 3; ++m) {
    if (rateOfSelector[m] == 19) net19 += p.incomeNet[m];
    if (rateOfSelector[m] == 7) net7 += p.incomeNet[m];
    // Expenses are negative in the report while box 66 is a positive amount, so they are
    // subtracted. Input VAT counts under every selector.
    input -= p.expenseVat[m];
  }
  // Integer division drops the cents: 35882 becomes 358 euros. A whole euro times the percentage
  // is then the tax in cents, which is why box 83 can mix these products with `input`.
  const long long kz81 = net19 / 100, kz86 = net7 / 100;
  nlohmann::json k;
  k["81"] = kz81;
  k["86"] = kz86;
  k["35"] = 0;
  k["36"] = 0.0;
  k["66"] = static_cast<double>(input) / 100;
  k["83"] = static_cast<double>(kz81 * 19 + kz86 * 7 - input) / 100;
  return k;
}

// hledger's balances of the revenue, VAT and expense accounts by rate.
std::map<std::string, long long> hledgerBalances(const fs::path& data, const std::string& from,
                                                 const std::string& to) {
  const Result e = exportRun(data, {"hledger", "--von", from, "--bis", to, "-o", "../p.journal"});
  EXPECT_EQ(e.status, 0) << e.err;
  const Result r = sh(data.parent_path(),
                      "hledger -f p.journal bal --flat --no-total "
                      "Erlöse Umsatzsteuer Aufwand Vorsteuer");
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, long long> got;
  std::istringstream in(r.out);
  // Matches an amount in EUR, two blanks and the account name. Lines of any other shape are passed
  // over, so a missing account shows up only when the maps are compared.
  const std::regex row(R"(^\s*(-?[0-9]+\.[0-9]{2}) EUR  (\S.*)$)");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, row)) got[m[2]] = std::llround(std::stod(m[1]) * 100);
  return got;
}

// Compares one period's return with the boxes and with hledger, first as JSON and then as text. It
// returns void because the ASSERT macros need that; a failed one leaves this function but not the
// test that called it.
void expectReturnIs(const fs::path& data, const std::vector<std::string>& period,
                    const nlohmann::json& boxes, const std::map<std::string, long long>& ledger) {
  std::vector<std::string> args = {"ustva", "--json"};
  args.insert(args.end(), period.begin(), period.end());
  const Result r = exportRun(data, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["kennzahlen"], boxes) << r.out;
  // The bookings' own sums per rate, and hledger's balances of them.
  std::map<std::string, long long> fromReturn;
  for (const auto& s : j["saetze"]) {
    const std::string rate = s["satz"].get<std::string>() + " %";
    auto put = [&](const char* account, const char* key, int sign) {
      const long long c = std::llround(s[key].get<double>() * 100) * sign;
      // hledger leaves accounts with a zero balance out of its list, so zeros are left out here
      // too; otherwise the maps would differ by entries of 0.
      if (c != 0) fromReturn[std::string(account) + rate] = c;
    };
    // Revenue and its VAT are credits, which hledger shows as negative, while the return has them
    // positive. Expenses are negative in the return and debits in the ledger. So the sign turns
    // for all four: 358,82 of income becomes -35882 under the revenue account.
    put("Erlöse:", "netto_ein", -1);
    put("Umsatzsteuer:", "mwst_ein", -1);
    put("Aufwand:", "netto_aus", -1);
    put("Vorsteuer:", "mwst_aus", -1);
  }
  EXPECT_EQ(fromReturn, ledger);

  // The text: one box a line, whole euros where the form wants them.
  args.erase(args.begin() + 1);
  const Result text = exportRun(data, args);
  ASSERT_EQ(text.status, 0) << text.err;
  const std::regex line81(
      R"(\nKennzahl 81 +Umsätze zu 19 %, Bemessungsgrundlage \(volle Euro\) +([0-9.]+)\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text.out, m, line81)) << text.out;
  std::string digits = m[1];
  // The text groups thousands with dots, which stoll would stop at: 1.234 would be read as 1.
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  EXPECT_EQ(std::stoll(digits), boxes["81"].get<long long>());
  for (const char* kz : {"86", "35", "36", "66", "83"})
    EXPECT_THAT(text.out, HasSubstr(std::string("\nKennzahl ") + kz + " ")) << kz;
}

TEST_F(MonthPage, TheBoxesAreThePrintedUmsatzReportAndHledgersBalances) {
  FakePrinterPort port;
  con.device().setPrinter(&port);
  const PrintedReport p = printUmsatz(app, table, port, day(2024, 3, 1), day(2024, 3, 31));
  table.close();
  // Selectors 1, 2 and 3 stand for 19, 7 and 0 percent, as the fixture set them in sys.rates; the
  // leading 0 fills the unused slot.
  const nlohmann::json boxes = boxesOf(p, {0, 19, 7, 0});
  EXPECT_EQ(boxes["81"], 358);  // the shop by hand: 100,00 + 200,00 + 16,80 + 42,02
  expectReturnIs(data, {"--monat", "2024-03"}, boxes,
                 hledgerBalances(data, "01.03.2024", "31.03.2024"));
}

class MonthDemoBooks : public RunFixture {};

TEST_F(MonthDemoBooks, AQuarterOfGeneratedBooks) {
  const Result gen = sh(dir.path(), quoted(TAVO3_GEN_BINARY) + " 20000 demo 2024-12-31");
  ASSERT_EQ(gen.status, 0) << gen.err;
  const fs::path data = dir.path() / "demo";
  fs::current_path(data);
  // This fixture brings no books of its own, so names and rates come from the generated DAT.MEM.
  // The report printed below runs in this process and needs them as much as the exporter does.
  ASSERT_TRUE(static_cast<bool>(loadSystemData(con.environment(), sys, "DAT.MEM")));
  openBookingTable(app);
  FakePrinterPort port;
  con.device().setPrinter(&port);
  const PrintedReport p = printUmsatz(app, table, port, day(2024, 4, 1), day(2024, 6, 30));
  table.close();
  // Makes sure there is income at both rates; with empty sums the comparisons below would hold
  // without proving anything.
  ASSERT_GT(p.incomeNet[3], 0);
  ASSERT_GT(p.incomeNet[2], 0);
  const nlohmann::json boxes = boxesOf(p, {0, 0, 7, 19});  // the generator's rates
  expectReturnIs(data, {"--quartal", "2024-2"}, boxes,
                 hledgerBalances(data, "01.04.2024", "30.06.2024"));
  // The same boxes on the page.
  const Result page = exportRun(data, {"monat", "--quartal", "2024-2", "-o", "../q.html"});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::string html = readFile(dir.path() / "q.html");
  std::string euros = std::to_string(boxes["81"].get<long long>());
  // Dots go in from the right, so one already set doesn't shift the places still to come: 1234567
  // becomes 1234.567 and then 1.234.567. Three digits or fewer give no positive i and stay as they
  // are.
  for (int i = static_cast<int>(euros.size()) - 3; i > 0; i -= 3)
    euros.insert(static_cast<std::size_t>(i), ".");
  EXPECT_THAT(html, HasSubstr("(volle Euro)</td><td class=\"n\">" + euros + "</td>"));
}

TEST_F(MonthPage, BadInputEndsWithOneGermanLineAndLeavesNoPage) {
  table.close();
  // An older page already stands at the output path. It shows that a failed run neither overwrites
  // nor empties it, which a check for a missing file could not.
  writeFile(dir.path() / "alt.html", "die alte Seite");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--monat", "2024-13"}, "--monat braucht JJJJ-MM"},
      {{"--monat", "24-03"}, "--monat braucht JJJJ-MM"},
      {{"--quartal", "2024-5"}, "--quartal braucht JJJJ-Q"},
      {{"--jahr", "1066"}, "Jahr von 1900 bis 2999"},
      {{"--von", "10.03.2024", "--bis", "01.03.2024"}, "verkehrt herum"},
      {{"--von", "30.02.2024", "--bis", "01.03.2024"}, "--von braucht ein Datum TT.MM.JJJJ"},
      {{"--von", "01.03.2024"}, "braucht --von und --bis"},
      {{"--monat", "2024-03", "--jahr", "2024"}, "Nur ein Zeitraum"},
      {{}, "Kein Zeitraum angegeben"},
      {{"--monat", "2024-03", "-C", "fehlt"}, "fehlt"},
      {{"--monat", "2024-03", "--konten", "../keine.toml"}, "kann nicht gelesen werden"},
  };
  // Both commands have to refuse each case alike: exit code 2, the reason in a single line on
  // standard error, and nothing on standard output.
  for (const char* command : {"monat", "ustva"})
    for (const Case& c : cases) {
      std::vector<std::string> args = {command};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), {"-o", "../alt.html"});
      const Result r = exportRun(data, args);
      EXPECT_EQ(r.status, 2) << command << " " << c.says;
      EXPECT_THAT(r.err, HasSubstr(c.says)) << command;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, "");
    }
  EXPECT_EQ(readFile(dir.path() / "alt.html"), "die alte Seite");

  // Books without DAT.MEM: no names, no rates, no page.
  fs::remove(data / "DAT.MEM");
  const Result r = exportRun(data, {"monat", "--monat", "2024-03", "-o", "../alt.html"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("fehlt DAT.MEM"));
  EXPECT_EQ(readFile(dir.path() / "alt.html"), "die alte Seite");
  // The directory holds the old page and the books and nothing else, so no run has left a
  // half-written file beside them.
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path()))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"alt.html", "laden"}));
}

// An empty period is not an error: both commands exit with 0 and say so. The chart still has a
// point for each of the 30 days, at the balance carried through them.
TEST_F(MonthPage, APeriodWithoutBookingsSaysSo) {
  table.close();
  const Result r = exportRun(data, {"monat", "--monat", "2023-06", "-o", "../juni.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = readFile(dir.path() / "juni.html");
  EXPECT_THAT(html, HasSubstr("Im Zeitraum gibt es keine Buchungen."));
  EXPECT_THAT(html, HasSubstr("0 Buchungen, davon 0 interne Bewegungen"));
  // The first till before its opening balance: that less what came after.
  EXPECT_EQ(centsOf(html, "class=\"bestand\" data-quelle=\"1\""),
            std::vector<long long>(30, replayed(1, day(2023, 6, 30))));
  EXPECT_EQ(replayed(1, day(2023, 6, 30)), 15000 - 5950);
  EXPECT_EQ(centsOf(html, "class=\"bestand\" data-quelle=\"2\""), std::vector<long long>(30, 0));
  const Result text = exportRun(data, {"ustva", "--monat", "2023-06"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("Hinweis: im Zeitraum gibt es keine Buchungen."));
  // With nothing booked the balance is zero, and box 83 is then labelled as a payment; the refund
  // wording in the browser test belongs to a negative one.
  EXPECT_THAT(text.out, HasSubstr("Kennzahl 83  Vorauszahlung (Zahllast)"));
}

}  // namespace
}  // namespace tavo3::test

namespace tavo3::test {
namespace {

// The second half of 2020: bookings at 16 % and 5 % under selectors that
// say 19 % and 7 % today. The boxes take the rate the amounts were booked
// at; the printed report still sums them under today's rates.
class RatesOf2020 : public RunFixture {};

TEST_F(RatesOf2020, BookedRatesGoToBoxes35And36) {
  const fs::path data = dir.path() / "2020";
  fs::create_directory(data);
  fs::current_path(data);
  openBookingTable(app);
  sys.sourceName(1) = "Kasse";
  sys.rates[0] = Number::integer(19);
  sys.rates[1] = Number::integer(7);
  sys.rates[2] = Number::integer(0);
  // The amounts are in euros here, not in cents as in kShop. 16 on 100 is 16 %, though selector 1
  // is set to 19 %.
  appendBooking(table, day(2020, 7, 3), 1, "BARVERKAUF", 116, 100, 16, 1);
  appendBooking(table, day(2020, 7, 3), 1, "BARVERKAUF", 10.5, 10, 0.5, 2);
  // 16 % of 200,85 is 32,136, booked as 32,14. The rate can only be recognised if this rounding to
  // the cent is allowed for.
  appendBooking(table, day(2020, 8, 9), 1, "BARVERKAUF", 232.99, 200.85, 32.14, 1);
  appendBooking(table, day(2020, 9, 30), 1, "SONSTIGES", -58, -50, -8, 1);
  appendBooking(table, day(2020, 6, 30), 1, "BARVERKAUF", 119, 100, 19, 1);  // before
  table.sync();
  ASSERT_TRUE(saveSystemData(con.environment(), sys, "DAT.MEM"));
  table.close();
  const Result r = exportRun(data, {"ustva", "--json", "--quartal", "2020-3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["kennzahlen"]["81"], 0);
  EXPECT_EQ(j["kennzahlen"]["86"], 0);
  EXPECT_EQ(j["kennzahlen"]["35"], 310);  // 100,00 + 10,00 + 200,85, cents dropped
  // Box 36 is the tax as booked, 16,00 + 0,50 + 32,14, not a percentage of the whole euros in box
  // 35. Less the 8,00 of input VAT this leaves 40,64 for box 83.
  EXPECT_DOUBLE_EQ(j["kennzahlen"]["36"].get<double>(), 48.64);
  EXPECT_DOUBLE_EQ(j["kennzahlen"]["66"].get<double>(), 8.00);
  EXPECT_DOUBLE_EQ(j["kennzahlen"]["83"].get<double>(), 40.64);
  // The three sales and the expense within the quarter. The booking of 30.06. fits its 19 % and
  // lies a day too early; had it been let in, box 81 would be 100.
  EXPECT_EQ(j["satz_aus_betraegen"], 4);
  const Result text = exportRun(data, {"ustva", "--quartal", "2020-3"});
  EXPECT_THAT(text.out, HasSubstr("in Kennzahl 35/36: 5 % netto 10,00, Steuer 0,50"));
  EXPECT_THAT(text.out, HasSubstr("in Kennzahl 35/36: 16 % netto 300,85, Steuer 48,14"));
  EXPECT_THAT(text.out, HasSubstr("bei 4 Buchungen passt der Betrag nicht zum eingestellten"));
}

// Weeks run from Monday to Sunday and are numbered as in ISO 8601, so the number can belong to the
// neighbouring year: 30.12.2024 is in week 1 and 01.01.2023 in week 52. March 2024 begins on a
// Friday, which cuts its first week down to 3 days.
TEST(MonthWeeks, CalendarWeeksAcrossTheYearAndClippedToThePeriod) {
  struct Case {
    Date first, last;
    std::vector<int> numbers;
    std::vector<int> lengths;
  } cases[] = {
      {day(2020, 12, 28), day(2021, 1, 10), {53, 1}, {7, 7}},
      {day(2024, 3, 1), day(2024, 3, 31), {9, 10, 11, 12, 13}, {3, 7, 7, 7, 7}},
      {day(2024, 12, 30), day(2025, 1, 1), {1}, {3}},
      {day(2023, 1, 1), day(2023, 1, 1), {52}, {1}},
  };
  for (const Case& c : cases) {
    const auto weeks = exporter::weeksOf(exporter::Period{c.first, c.last, ""});
    std::vector<int> numbers, lengths;
    for (const auto& w : weeks) {
      numbers.push_back(w.number);
      // Both ends belong to the week, hence the 1 added: a week of a single day has the length 1,
      // not 0.
      lengths.push_back(static_cast<int>(w.last.julian() - w.first.julian() + 1));
    }
    EXPECT_EQ(numbers, c.numbers) << c.first.stored();
    EXPECT_EQ(lengths, c.lengths) << c.first.stored();
  }
}

}  // namespace
}  // namespace tavo3::test
