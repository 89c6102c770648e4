// tavo3-export as its users meet it: the real binary on a small known book
// (both folders, all three rates, an internal movement, umlauts, a deleted
// booking, 29.02.2024), its output compared with the expected bytes and
// read by the programs it is written for; and refused input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/context/table_setup.h"
#include "app/reports/report_writer.h"
#include "base/cp437.h"
#include "books/system_data.h"
#include "journal/journal.h"
#include "journal/journal_entry.h"
#include "ledger/ledger.h"
#include "storage/file_io.h"
#include "support/fake_printer_port.h"
#include "support/run_context.h"
#include "ui/devices/printer_port.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

// The macro is a string literal, joined with "/golden" at compile time. It has to hold an absolute
// path, because ExportBook changes the current directory before the tests use it.
const fs::path kGolden = TAVO3_EXPORT_TESTS "/golden";

// status stays -1 if the shell did not exit normally, so it cannot be taken for an exit code,
// which lies between 0 and 255.
struct Result {
  int status = -1;
  std::string out, err;
};

// Inside single quotes the shell takes each character as it is except the quote itself, so that
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command line in `dir`, with a fixed clock and user for DATEV.
Result sh(const fs::path& dir, const std::string& command) {
  // Captured outside the test's directory, whose listing some tests check.
  std::string pattern = (fs::temp_directory_path() / "tavo3-export-run.XXXXXX").string();
  // mkdtemp writes the six characters it picks over the X's in the buffer it is given, so pattern
  // has to be a writable string of its own.
  const fs::path capture = ::mkdtemp(pattern.data());
  const fs::path out = capture / "stdout.txt", err = capture / "stderr.txt";
  // The command is inserted unquoted, so callers can pass pipes, quotes and several commands and
  // must quote paths themselves. The two variables apply to the first command and the redirections
  // to the last one. SOURCE_DATE_EPOCH is noon UTC on 1 January 2025, which keeps time stamps in
  // the output the same from run to run.
  const std::string line = "cd " + shellQuoted(dir.string()) +
                           " && SOURCE_DATE_EPOCH=1735732800 LOGNAME=buchhaltung " + command +
                           " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
  Result r;
  const int st = std::system(line.c_str());
  // std::system returns a wait status, not an exit code: exit code 2 has to be taken out with
  // WEXITSTATUS before a test can compare it.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  fs::remove_all(capture);
  return r;
}

// Quotes each argument, so paths and values reach the program unchanged. It runs inside dir, so a
// relative -o counts from there: with data as dir, "../b.csv" lands beside the books and not among
// them.
Result exportRun(const fs::path& dir, const std::vector<std::string>& args) {
  std::string cmd = shellQuoted(TAVO3_EXPORT_BINARY);
  for (const auto& a : args)
    cmd += " " + shellQuoted(a);
  return sh(dir, cmd);
}

// Compares with the expected file; TAVO3_UPDATE_GOLDEN=1 writes it instead.
void expectGolden(const std::string& name, const std::string& actual) {
  // In update mode the file is written first and then read back, so the comparison passes and the
  // new content has to be judged by its diff. A failing ASSERT in here leaves this helper, not the
  // test that called it.
  const fs::path p = kGolden / name;
  if (std::getenv("TAVO3_UPDATE_GOLDEN")) writeFile(p, actual);
  ASSERT_TRUE(fs::exists(p)) << p;
  const std::string expected = readFile(p);
  // Comparing inside EXPECT_TRUE keeps the failure message to one copy of the output; EXPECT_EQ
  // would print both long texts.
  EXPECT_TRUE(expected == actual) << name << " differs; actual:\n" << actual;
}

// Collects the names of files and folders at every depth, relative to dir. Being a set, it does
// not depend on the order in which the directory is read; contents are not looked at, so a test
// that cares about them has to compare them too.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.insert(fs::relative(e.path(), dir).string());
  return names;
}

// The known book, written by the program's own table and system data code.
class ExportBook : public RunFixture {
 protected:
  // Builds eight records in a folder of their own, daten, so that output written to ".." can be
  // told from the books. The current directory must be changed before the table is opened and
  // DAT.MEM saved, as both use relative names. The table is still open when the constructor ends:
  // a test closes it with closeBook before it exports, unless the open table is what it tests.
  ExportBook() {
    data = dir.path() / "daten";
    fs::create_directory(data);
    fs::current_path(data);
    openBookingTable(app);
    // The books hold text in code page 437, so names with umlauts go through cp437::lit; the
    // exports are expected to give them back as UTF-8. Source 3 gets no name and no booking.
    sys.sourceName(1) = "Kasse 1";
    sys.sourceName(2) = "Kasse 2";
    sys.sourceName(4) = cp437::lit("GIROKONTO MÜLLER");
    sys.sourceName(5) = "SPARKASSE";
    // The last argument of appendBooking is a selector counted from 1, while this array counts
    // from 0: selector 3 means rates[2], 19 %.
    sys.rates[0] = Number::integer(0);
    sys.rates[1] = Number::integer(7);
    sys.rates[2] = Number::integer(19);
    auto d = [](int y, int m, int t) { return *Date::fromYmd(y, m, t); };
    // The amounts are gross, net and VAT, here 119 = 100 + 19. The sign makes the kind of booking:
    // positive is income, negative an expense.
    appendBooking(table, d(2024, 1, 2), 1, "BARVERKAUF", 119, 100, 19, 3);
    appendBooking(table, d(2024, 1, 15), 4, cp437::lit("BÜROBEDARF"), -53.5, -50, -3.5, 2);
    appendBooking(table, d(2024, 2, 29), 4, cp437::lit("KONTOFÜHRUNG; \"X\""), -12, -12, 0, 1);
    // The two halves of one internal movement: 200 leaves source 1 and reaches source 4 on the
    // same day, so together they come to zero.
    appendBooking(table, d(2024, 3, 10), 1, "INTERN", -200, -200, 0, 1);
    appendBooking(table, d(2024, 3, 10), 4, "INTERN", 200, 200, 0, 1);
    appendBooking(table, d(2024, 3, 20), 2, "STORNO", 50, 42.02, 7.98, 3);
    // Marks the record just appended, number 6. It stays in the file, so MIETE and VORJAHR get the
    // numbers 7 and 8, and seven of the eight records count.
    table.markDeleted();
    appendBooking(table, d(2024, 4, 5), 5, "MIETE", -1190, -1000, -190, 3);
    // Appended last but the earliest by date: an export in date order has to put it first, and one
    // for 2024 has to leave it out.
    appendBooking(table, d(2023, 12, 31), 1, "VORJAHR", 10.7, 10, 0.7, 2);
    table.sync();
    // EXPECT and not ASSERT, because ASSERT returns from the function it stands in, which a
    // constructor does not allow.
    EXPECT_TRUE(saveSystemData(con.environment(), sys, "DAT.MEM"));
  }

  // The book as files only (tavo3 ended).
  void closeBook() {
    // May be called on a table that is already closed. An export started while the table is open
    // and not given to readers is refused, as if the program were changing the books.
    if (table.isOpen()) table.close();
  }

  std::string file(const std::string& name) { return readFile(data / name); }

  fs::path data;
};

TEST_F(ExportBook, EachFormatWritesTheExpectedBytes) {
  closeBook();
  // A sample journal with four entries, kept with the expected files. This fixture starts no
  // journal of its own, so there is nothing to overwrite.
  fs::copy_file(TAVO3_EXPORT_TESTS "/EAPROT.LOG", data / "EAPROT.LOG");
  struct Case {
    const char* golden;
    std::vector<std::string> args;
  };
  // None of these has an -o, so the export goes to standard output and is compared from there.
  // --quelle may be given more than once; the order 2, 1 shows that it need not be sorted.
  const Case cases[] = {
      {"buchungen.csv", {"csv"}},
      {"buchungen-mit-geloeschten.csv",
       {"csv", "--mit-geloeschten", "--quelle", "2", "--quelle", "1"}},
      {"EXTF_2024.csv", {"datev", "--berater", "1234567", "--mandant", "42", "--jahr", "2024"}},
      {"EXTF_2024_skr04.csv",
       {"datev", "--berater", "1001", "--mandant", "1", "--jahr", "2024", "--skr", "04",
        "--festschreiben", "--von", "01.02.2024", "--bis", "31.03.2024"}},
      {"journal.hledger", {"hledger"}},
      {"konten-skr03.toml", {"konten", "--skr", "03"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const Result r = exportRun(data, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expectGolden(c.golden, r.out);
  }

  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../pruefung"}).status, 0);
  std::string folder;
  // Joins the folder's files into one expected text, each under a line with its name. The order is
  // that of this list and not of the directory, which could vary.
  for (const char* name : {"index.xml", "buchungen.csv", "quellen.csv", "steuersaetze.csv",
                           "protokoll.csv", "gdpdu-01-08-2002.dtd"})
    folder += std::string("==> ") + name + "\n" + readFile(dir.path() / "pruefung" / name);
  expectGolden("gdpdu.txt", folder);

  ASSERT_EQ(exportRun(data, {"sqlite", "-o", "../buchungen.db"}).status, 0);
  // Compares the SQL that sqlite3 prints for the database and not the bytes of the file, whose
  // page layout may differ between SQLite versions with the same content.
  const Result dump = sh(dir.path(), "sqlite3 buchungen.db .dump");
  ASSERT_EQ(dump.status, 0) << dump.err;
  expectGolden("sqlite.sql", dump.out);
}

// A journal line nested far deeper than any the program writes is a damaged
// line: one German line, no output, no temporary file left behind.
TEST_F(ExportBook, AJournalLineNestedDeepIsADamagedLine) {
  closeBook();
  const std::string sound = readFile(TAVO3_EXPORT_TESTS "/EAPROT.LOG");
  const std::string first = sound.substr(0, sound.find('\n') + 1);
  // The brackets are balanced, so the line is faulty by its depth and not by its syntax. A parser
  // that calls itself for each level would need 100000 nested calls here.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The deep line stands between two sound ones, so it cannot be taken for a last line that was
  // cut off while it was being written.
  writeFile(data / "EAPROT.LOG", first + "{\"nr\":2,\"zeit\":\"x\",\"art\":\"neu\",\"tief\":" +
                                     deep + ",\"vorgaenger\":\"a\",\"pruefwert\":\"b\"}\n" + first);
  const auto before = listing(dir.path());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"gdpdu", "-o", "../p"},
        std::vector<std::string>{"sqlite", "-o", "../p.db"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = exportRun(data, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tavo3-export: EAPROT.LOG ist in Zeile 2 beschädigt (kein vollständiger Eintrag).\n");
    // The listing covers the output folder and the books alike, so a half-written target or a
    // leftover temporary file would show up as an extra name.
    EXPECT_EQ(listing(dir.path()), before);
  }
}

TEST_F(ExportBook, TheReadersTakeTheOutput) {
  closeBook();
  fs::copy_file(TAVO3_EXPORT_TESTS "/EAPROT.LOG", data / "EAPROT.LOG");
  const std::string tests = TAVO3_EXPORT_TESTS;

  ASSERT_EQ(exportRun(data, {"csv", "-o", "../b.csv"}).status, 0);
  const Result csv = sh(dir.path(), "python3 " + tests + "/read_csv.py b.csv");
  ASSERT_EQ(csv.status, 0) << csv.err;
  // Seven bookings (the deleted one left out) in date order, read back whole.
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "31.12.2023|1|Kasse 1|Einnahme|VORJAHR|10,70|10,00|0,70|7,0|nein|8||");
  // The text holds both the separator and the quote character, so it comes back whole only if the
  // cell was quoted and its quotes doubled.
  EXPECT_NE(csv.out.find("29.02.2024|4|GIROKONTO MÜLLER|Ausgabe|KONTOFÜHRUNG; \"X\"|-12,00|"),
            std::string::npos);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 7);

  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../pruefung"}).status, 0);
  // --valid checks index.xml against the DTD it names, so xmllint runs inside the folder, where
  // the DTD was written beside it.
  const Result xml = sh(dir.path() / "pruefung", "xmllint --valid --noout index.xml");
  EXPECT_EQ(xml.status, 0) << xml.err;
  EXPECT_EQ(xml.err, "");
  const Result tables = sh(dir.path(), "python3 " + tests + "/check_gdpdu.py pruefung");
  EXPECT_EQ(tables.status, 0) << tables.err;
  EXPECT_NE(tables.out.find("protokoll.csv: 22 columns ok"), std::string::npos) << tables.out;

  ASSERT_EQ(exportRun(data, {"datev", "--berater", "1234567", "--mandant", "42", "--jahr", "2024",
                             "-o", "../EXTF_2024.csv"})
                .status,
            0);
  const Result datev = sh(dir.path(), "python3 " + tests + "/check_datev.py EXTF_2024.csv");
  EXPECT_EQ(datev.status, 0) << datev.err;
  // Eight records less the deleted STORNO and less VORJAHR, which belongs to 2023.
  EXPECT_EQ(datev.out, "6 bookings ok\n");

  ASSERT_EQ(exportRun(data, {"sqlite", "-o", "../b.db"}).status, 0);
  const Result q =
      sh(dir.path(),
         "sqlite3 b.db \"select quelle, sum(brutto_cent), count(*) from buchungen group "
         "by quelle; select count(*), max(nr) from protokoll; select json_extract(nachher,"
         " '$.BRUTTO') from protokoll where art = 'aenderung'; select count(*) from "
         "steuersatzverlauf;\"");
  ASSERT_EQ(q.status, 0) << q.err;
  // In cents, source 1 has 11900 - 20000 + 1070 = -7030 and source 4 has -5350 - 1200 + 20000 =
  // 13450. Source 2 has no row because its one booking is deleted. The rate history is still
  // empty, as the sample journal records no change of a rate.
  EXPECT_EQ(q.out, "1|-7030|3\n4|13450|3\n5|-119000|1\n4|4\n-53.50\n0\n");
  // The rate history reads the system-data entries as the program writes them.
  const Result view =
      sh(dir.path(),
         "sqlite3 b.db \"insert into protokoll values (5, '2026-01-05T10:00:00.000+01:00', "
         "'systemdaten', null, null, null, "
         "'{\\\"variablen\\\":{\\\"KM3\\\":{\\\"alt\\\":\\\"19\\\",\\\"neu\\\":"
         "\\\"16\\\"},\\\"KAS1\\\":{\\\"alt\\\":\\\"\\\",\\\"neu\\\":\\\"X\\\"}}}', 'v', 'p', "
         "null); select * from "
         "steuersatzverlauf;\"");
  ASSERT_EQ(view.status, 0) << view.err;
  // The inserted entry changes two variables, but one row comes out: KM3 gives selector 3 going
  // from 19 to 16, while KAS1 is no rate and is passed over. The last column is the number of the
  // journal entry, 5.
  EXPECT_EQ(view.out, "3|19|16|2026-01-05T10:00:00.000+01:00|5\n");
}

// hledger and ledger balances against the sums of the program's own reports
// (writeReport) over the same period: per source with internal movements, and per
// rate without them.
TEST_F(ExportBook, JournalBalancesAreTheReportSums) {
  // The reports read the open table, so they have to run before closeBook, and the export after
  // it. Reports and export get the same period, which keeps VORJAHR out of both.
  const Date from = *Date::fromYmd(2024, 1, 1), to = *Date::fromYmd(2024, 12, 31);
  FakePrinterPort port;
  con.device().setPrinter(&port);
  // The income pass's sums are printed, the expense pass's stay in ReportSums.
  auto report = [&](int source, int listingCode) {
    // Source 0 stands for all sources. The filter stays on the table after the call, so the 0 case
    // has to clear what an earlier call set.
    if (source == 0)
      table.clearFilter();
    else
      table.setFilter(
          [source](const BookingTable& t) { return t.number("QUELLE").value() == source; });
    // The fake port keeps what was printed; without clearing it, the search for a label would find
    // the sums of the report before.
    port.taken.clear();
    ReportSums st;
    writeReport(app, st, from, "T", static_cast<Listing>(listingCode), ReportDevice::Printer, to,
                Totals::Shown);
    return std::pair{port.taken, st};
  };
  // Reads the number that follows a label on the paper as whole cents. It has to round: 0.29 * 100
  // is slightly below 29 in floating point, and plain truncation would give 28.
  auto printed = [](const std::string& paper, const std::string& label) {
    const auto at = paper.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    return std::llround(std::stod(paper.substr(at + label.size(), 40)) * 100);
  };

  std::map<std::string, long long> expected;
  const char* assets[] = {"", "Kasse 1", "Kasse 2", "", "GIROKONTO MÜLLER", "SPARKASSE"};
  for (int q : {1, 2, 4, 5}) {
    auto [paper, st] = report(q, 1);
    // Expenses are negative, so income and expense are added: Kasse 1 has 119.00 - 200.00 =
    // -81.00, thus -8100.
    const long long balance = printed(paper, "Gesamtumsatz:") + st.grossSum.cents();
    // hledger and ledger leave out accounts with a zero balance, so these must not be expected
    // either: Kasse 2 has nothing but the deleted booking.
    if (balance != 0) expected[std::string("Aktiva:") + assets[q]] = balance;
  }
  // Listing 2 over all sources leaves the internal movements out; with them the net sums at 0 %
  // would hold the 200 that was merely moved.
  auto [paper, st] = report(0, 2);
  const char* rates[] = {"", "0 %", "7 %", "19 %"};
  // The first element is a filler, so the index is the selector, 1 to 3, as in rates above.
  const ReportSum* expenseNet[] = {nullptr, &st.netAtRate[0], &st.netAtRate[1], &st.netAtRate[2]};
  const ReportSum* expenseVat[] = {nullptr, &st.vatAtRate[0], &st.vatAtRate[1], &st.vatAtRate[2]};
  // The closing block lists the rates in selector order: row by row.
  std::vector<long long> incomeNet, incomeVat;
  // Each turn starts one character after the last match, which ends the search at the last row. 13
  // is the length of the label, and the number is read from the 12 characters behind it; the VAT
  // label below is one character shorter.
  for (std::size_t at = 0; (at = paper.find("% Netto Ein: ", at)) != std::string::npos; ++at)
    incomeNet.push_back(std::llround(std::stod(paper.substr(at + 13, 12)) * 100));
  for (std::size_t at = 0; (at = paper.find("% Mwst Ein: ", at)) != std::string::npos; ++at)
    incomeVat.push_back(std::llround(std::stod(paper.substr(at + 12, 12)) * 100));
  ASSERT_EQ(incomeNet.size(), 3u);
  ASSERT_EQ(incomeVat.size(), 3u);
  for (int m = 1; m <= 3; ++m) {
    const auto i = static_cast<std::size_t>(m - 1);
    // In double entry, income and output VAT stand on the credit side, which hledger shows as
    // negative: 100.00 net at 19 % is expected as -10000.
    if (incomeNet[i]) expected[std::string("Erlöse:") + rates[m]] = -incomeNet[i];
    if (incomeVat[i]) expected[std::string("Umsatzsteuer:") + rates[m]] = -incomeVat[i];
    // The report holds expenses as negative sums and hledger shows them as positive, so the sign
    // turns here as well: -1000.00 net for MIETE becomes 100000.
    if (expenseNet[m]->cents())
      expected[std::string("Aufwand:") + rates[m]] = -expenseNet[m]->cents();
    if (expenseVat[m]->cents())
      expected[std::string("Vorsteuer:") + rates[m]] = -expenseVat[m]->cents();
  }
  closeBook();

  ASSERT_EQ(exportRun(data, {"hledger", "--von", "01.01.2024", "--bis", "31.12.2024", "-o",
                             "../b.journal"})
                .status,
            0);
  auto balances = [&](const std::string& command) {
    const Result r = sh(dir.path(), command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::map<std::string, long long> got;
    std::istringstream in(r.out);
    std::string line;
    // Takes a line such as "-81.00 EUR  Aktiva:Kasse 1" apart into amount and account. Names may
    // contain spaces, so the second group runs to the end of the line.
    const std::regex row(R"(^\s*(-?[0-9]+\.[0-9]{2}) EUR  (\S.*)$)");
    std::smatch m;
    // The transit account is skipped because the reports know no such account; it is checked by
    // itself further down.
    while (std::getline(in, line))
      if (std::regex_match(line, m, row) && m[2] != "Aktiva:Geldtransit")
        got[m[2]] = std::llround(std::stod(m[1]) * 100);
    return got;
  };
  EXPECT_EQ(balances("hledger -f b.journal bal --flat --no-total"), expected);
  EXPECT_EQ(balances("ledger -f b.journal bal --flat --no-total"), expected);
  // The internal movements of the period cancel out in transit.
  const Result transit = sh(dir.path(), "hledger -f b.journal bal Geldtransit --no-total");
  // No output means a balance of zero, since hledger does not list empty accounts.
  EXPECT_EQ(transit.out, "");
}

TEST_F(ExportBook, BadInputEndsWithOneGermanLineAndNoFile) {
  closeBook();
  // The options a DATEV export needs besides the year. The year is left to the cases, as one of
  // them is about its absence.
  const std::vector<std::string> datev{"datev", "--berater", "1234567", "--mandant", "42"};
  // what names the case in a failure, and damage may be empty when the fault lies in the
  // arguments. says is a part of the expected message, so the rest of the wording is not fixed
  // here.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> damage;
    const char* says;
  };
  auto truncate = [](const char* name, std::size_t size) {
    // Captures by value, since the returned function runs long after truncate and its parameters
    // are gone.
    return [=](const fs::path& d) { fs::resize_file(d / name, size); };
  };
  auto poke = [](const char* name, std::size_t at, char byte) {
    return [=](const fs::path& d) {
      // Opening for reading and writing keeps the file's content, so a single byte changes; opened
      // for writing alone, the file would be emptied first.
      std::fstream f(d / name, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(at));
      f.put(byte);
    };
  };
  auto with = [&](std::vector<std::string> a, std::initializer_list<const char*> more) {
    // The list comes in as a copy, so the shared datev options stay as they are for the next case.
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const Case cases[] = {
      {"a table cut short",
       {"csv", "-o", "../out.csv"},
       truncate("EA.DBF", 300),
       "EA.DBF ist beschädigt: die Datei ist kürzer als ihre Datensätze."},
      {"a table whose header is not dBASE",
       {"gdpdu", "-o", "../out"},
       poke("EA.DBF", 0, 0x42),
       "EA.DBF ist beschädigt: keine dBASE-III-Tabelle."},
      {"DAT.MEM with an unknown type",
       {"csv", "-o", "../out.csv"},
       poke("DAT.MEM", 11, static_cast<char>(0xD8)),
       "DAT.MEM ist beschädigt"},
      {"an unknown format", {"xlsx", "-o", "../out.csv"}, nullptr, "Unbekanntes Format"},
      {"an unknown option", {"csv", "--bunt", "-o", "../out.csv"}, nullptr, "Unbekannte Angabe"},
      {"a reversed range",
       {"sqlite", "--von", "01.04.2024", "--bis", "31.03.2024", "-o", "../o.db"},
       nullptr,
       "verkehrt herum"},
      {"no such day", {"csv", "--von", "30.02.2024", "-o", "../out.csv"}, nullptr, "TT.MM.JJJJ"},
      {"--von before --jahr",
       with(datev, {"--jahr", "2024", "--von", "31.12.2023", "-o", "../x.csv"}), nullptr,
       "nicht im Wirtschaftsjahr 01.01.2024 bis 31.12.2024"},
      {"--bis after --jahr with another start",
       with(datev,
            {"--jahr", "2023", "--wj-beginn", "0701", "--bis", "01.07.2024", "-o", "../x.csv"}),
       nullptr, "nicht im Wirtschaftsjahr 01.07.2023 bis 30.06.2024"},
      {"datev without --jahr", with(datev, {"-o", "../x.csv"}), nullptr, "--jahr fehlt"},
      {"a fiscal year start not in every year",
       with(datev, {"--jahr", "2024", "--wj-beginn", "0229", "-o", "../x.csv"}), nullptr,
       "nicht „0229“"},
      {"an output folder that does not exist",
       {"csv", "-o", "../fehlt/out.csv"},
       nullptr,
       "fehlt/out.csv: Datei oder Verzeichnis nicht gefunden."},
      {"a source outside 1..8", {"hledger", "--quelle", "9", "-o", "../x"}, nullptr, "--quelle"},
  };
  // Taken before the first case, so that each case starts from sound books and damage does not add
  // up from one to the next.
  const std::string goodTable = file("EA.DBF"), goodMem = file("DAT.MEM");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(data / "EA.DBF", goodTable);
    writeFile(data / "DAT.MEM", goodMem);
    if (c.damage) c.damage(data);
    // Read after the damage: the comparison at the end is against the damaged bytes, to show that
    // the export neither repairs nor changes the books.
    const std::string damagedTable = file("EA.DBF"), damagedMem = file("DAT.MEM");
    const auto before = listing(dir.path());
    const Result r = exportRun(data, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // One line break in the whole error output means one line, so neither a second message nor a
    // usage text may follow it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("tavo3-export: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Neither the target nor a temporary file may be left, wherever the export stopped.
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_EQ(file("EA.DBF"), damagedTable);  // what it could not read stays as it was
    EXPECT_EQ(file("DAT.MEM"), damagedMem);
  }
}

TEST_F(ExportBook, ARateWithoutAccountIsNamedWithItsFirstBooking) {
  // Record 9, booked with 14 on 100. Selector 3 means 19 % in the fixture's DAT.MEM and 14 % once
  // that file is gone.
  appendBooking(table, *Date::fromYmd(2024, 1, 3), 1, "SONDERSATZ", 114, 100, 14, 3);
  closeBook();
  // Without DAT.MEM: unnamed sources and the first-run rates 0, 7 and 14 %.
  fs::remove(data / "DAT.MEM");
  const Result csv = exportRun(data, {"csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // Selector 3 is 14 % now, but the booking was stored at 19 %.
  EXPECT_NE(
      csv.out.find("\r\n02.01.2024;1;;Einnahme;BARVERKAUF;119,00;100,00;19,00;19,0;nein;1;;\r\n"),
      std::string::npos)
      << csv.out;

  const std::vector<std::string> args{"datev",  "--berater", "1234567", "--mandant",  "42",
                                      "--jahr", "2024",      "-o",      "../EXTF.csv"};
  // Taken after the csv run, which wrote to standard output, so the listing holds the books alone.
  const auto before = listing(dir.path());
  const Result refused = exportRun(data, args);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(listing(dir.path()), before);  // nor its temporary file
  EXPECT_EQ(refused.err,
            "tavo3-export: Für den Steuersatz 14 % gibt es kein Konto, zuerst gebraucht von der "
            "Buchung Satz 9 vom 03.01.2024 (\u201ESONDERSATZ\u201C, 114,00); bitte in der "
            "Kontenzuordnung ergänzen (--konten).\n");
  EXPECT_FALSE(fs::exists(dir.path() / "EXTF.csv"));

  // The printed default mapping, edited: 14 % added and another bank account.
  std::string mapping = exportRun(data, {"konten"}).out;
  // The same command from the parent folder with -C must print the same mapping, so the result
  // does not depend on where the program is started.
  EXPECT_EQ(exportRun(dir.path(), {"konten", "-C", "daten"}).out, mapping);  // -C as for all
  // Replaces exactly the eight characters "4 = 1200", so the booking on source 4 must move to
  // account 1250 below.
  mapping.replace(mapping.find("4 = 1200"), 8, "4 = 1250");
  mapping +=
      "\n[steuersaetze.\"14\"]\nerloeskonto = 8400\nerloes_bu = \"\"\naufwandskonto = "
      "4980\naufwand_bu = \"9\"\n";
  writeFile(dir.path() / "konten.toml", mapping);
  auto withMapping = args;
  // The path counts from data, where the program runs, while the file was written one level up.
  withMapping.insert(withMapping.end(), {"--konten", "../konten.toml"});
  const Result done = exportRun(data, withMapping);
  ASSERT_EQ(done.status, 0) << done.err;
  const std::string batch = readFile(dir.path() / "EXTF.csv");
  // Stored at 19 %, though selector 3 names 14 % today: the amounts tell.
  EXPECT_NE(batch.find("\r\n119,00;\"S\";\"EUR\";;;;1000;8400;\"\";0201;\"\";;;\"BARVERKAUF\";"),
            std::string::npos);
  EXPECT_NE(batch.find("\r\n114,00;\"S\";\"EUR\";;;;1000;8400;\"\";0301;\"\";;;\"SONDERSATZ\";"),
            std::string::npos);
  // Amounts stand without a sign, and the letter after them tells the side: BÜROBEDARF was booked
  // as -53.50 and comes out as 53,50 with H.
  EXPECT_NE(batch.find("\r\n53,50;\"H\";\"EUR\";;;;1250;4980;\"8\";1501;"), std::string::npos);
}

// Each booking goes to the accounts of the rate it was booked at, as the
// adviser's automatic accounts compute that rate at its date, or to the
// first rule its text matches.
TEST_F(ExportBook, EachBookingGoesToTheAccountsOfItsRateAtItsDateOrItsRule) {
  auto d = [](int y, int m, int t) { return *Date::fromYmd(y, m, t); };
  // From July to December 2020 the German rates were 16 and 5 %, so this booking and the next are
  // regular. The same 16 % in February 2026 is not, as 19 % applied again by then. The new
  // bookings get the records 9 to 15.
  appendBooking(table, d(2020, 8, 15), 1, "SOMMER 2020", 116, 100, 16, 3);
  appendBooking(table, d(2020, 8, 16), 4, "BUCH 2020", -105, -100, -5, 2);
  appendBooking(table, d(2026, 2, 3), 1, "WARE ZU 16", 116, 100, 16, 3);
  appendBooking(table, d(2026, 2, 4), 1, "Privatentnahme", -300, -300, 0, 1);
  appendBooking(table, d(2026, 2, 5), 1, "KASSENDIFFERENZ", -0.5, -0.5, 0, 1);
  appendBooking(table, d(2026, 2, 6), 2, "KASSENDIFFERENZ", 0.3, 0.3, 0, 1);
  appendBooking(table, d(2026, 2, 7), 4, "MIETE LADEN", -1190, -1000, -190, 3);
  closeBook();
  // Without an -o in more, the batch goes to standard output, so the tests below can search r.out
  // directly.
  auto datev = [&](const char* year, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"datev", "--berater", "1234567", "--mandant",
                                  "42",    "--jahr",    year};
    args.insert(args.end(), more.begin(), more.end());
    return exportRun(data, args);
  };
  const Result y2020 = datev("2020");
  ASSERT_EQ(y2020.status, 0) << y2020.err;
  EXPECT_NE(y2020.out.find("\r\n116,00;\"S\";\"EUR\";;;;1000;8400;\"\";1508;"), std::string::npos)
      << y2020.out;
  EXPECT_NE(y2020.out.find("\r\n105,00;\"H\";\"EUR\";;;;1200;4980;\"8\";1608;"), std::string::npos);

  // One booking with a rate that did not exist on its day stops the whole year: there is no
  // partial batch, although the other bookings of 2026 have their accounts.
  const Result refused = datev("2026");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "tavo3-export: Die Buchung Satz 11 vom 03.02.2026 (\u201EWARE ZU 16\u201C, 116,00) "
            "ist zu 16 % gebucht, der an ihrem Tag kein deutscher Steuersatz war; die "
            "vorgeschlagenen Konten rechneten mit einem anderen Satz. Bitte die Buchung "
            "berichtigen (V) oder für den Satz oder die Buchung eigene Konten in der "
            "Kontenzuordnung angeben (--konten).\n");

  // The first rule is written in small letters and still has to match WARE ZU 16. The second one
  // matches the beginning of a text and is limited to expenses.
  writeFile(dir.path() / "regeln.toml",
            "[[regeln]]\ntext = \"ware zu 16\"\nkonto = 8200\nbu = \"\"\n"
            "[[regeln]]\nbeginnt_mit = \"Miete\"\nnur = \"ausgaben\"\nkonto = 4210\nbu = \"9\"\n");
  const Result ruled = datev("2026", {"--konten", "../regeln.toml"});
  ASSERT_EQ(ruled.status, 0) << ruled.err;
  struct Expected {
    const char* line;
  };
  // Rules from the file go together with the built-in ones: 8200 and 4210 come from regeln.toml,
  // while Privatentnahme and KASSENDIFFERENZ get suggested accounts. The latter depends on the
  // sign, 4900 for the 0.50 missing and 2700 for the 0.30 too much.
  for (const Expected& e :
       std::initializer_list<Expected>{{"\r\n116,00;\"S\";\"EUR\";;;;1000;8200;\"\";0302;"},
                                       {"\r\n300,00;\"H\";\"EUR\";;;;1000;1800;\"\";0402;"},
                                       {"\r\n0,50;\"H\";\"EUR\";;;;1000;4900;\"\";0502;"},
                                       {"\r\n0,30;\"S\";\"EUR\";;;;1010;2700;\"\";0602;"},
                                       {"\r\n1190,00;\"H\";\"EUR\";;;;1200;4210;\"9\";0702;"}})
    EXPECT_NE(ruled.out.find(e.line), std::string::npos) << e.line << "\n" << ruled.out;

  // The same choice, listed with the rule that made it.
  const Result shown = datev("2026", {"--konten", "../regeln.toml", "--zeige-konten"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // With --zeige-konten the list takes the place of the batch, so the EXTF mark of a batch must
  // not appear.
  EXPECT_EQ(shown.out.find("EXTF"), std::string::npos);
  EXPECT_NE(shown.out.find("03.02.2026  Satz 11  WARE ZU 16  116,00  1000 an 8200 BU \"\"  "
                           "Regel 1 der Kontenzuordnung (WARE ZU 16)\n"),
            std::string::npos)
      << shown.out;
  // A booking matched by a built-in rule is marked Vorschlag, which tells it from one matched by a
  // numbered rule of the file.
  EXPECT_NE(shown.out.find("Satz 13  KASSENDIFFERENZ  -0,50  1000 an 4900 BU \"\"  Vorschlag"),
            std::string::npos);

  // SKR 04's suggestions; a file may switch the suggested rules off.
  writeFile(dir.path() / "ohne.toml",
            "vorschlagsregeln = false\n[[regeln]]\ntext = \"WARE ZU 16\"\nkonto = 4200\n");
  // The file's single rule is still needed, since WARE ZU 16 would otherwise stop the batch again.
  // With the suggestions off, no rule matches Privatentnahme any more, and it is booked by its
  // rate, here to 6850.
  const Result skr04 = datev("2026", {"--skr", "04", "--konten", "../ohne.toml"});
  ASSERT_EQ(skr04.status, 0) << skr04.err;
  EXPECT_NE(skr04.out.find("\r\n300,00;\"H\";\"EUR\";;;;1600;6850;\"\";0402;"), std::string::npos)
      << skr04.out;
  writeFile(dir.path() / "falsch.toml", "[[regeln]]\nkonto = 4200\n");
  const Result bad = datev("2026", {"--konten", "../falsch.toml"});
  EXPECT_EQ(bad.status, 2);
  // The rule has an account but no text to match. The message counts rules from 1 and gives the
  // full path, although the option named a relative one.
  EXPECT_EQ(bad.err, "tavo3-export: Kontenzuordnung " + (dir.path() / "falsch.toml").string() +
                         ": regeln[1] braucht einen Text (text oder beginnt_mit) und ein konto.\n");
}

// DAT.MEM says 19 % for selector 3 today; the booking's stored amounts say
// it was booked at 16 %, and that is what goes out.
TEST_F(ExportBook, ABookingKeepsTheRateItWasBookedAt) {
  // 16 on 100 gives 16 %, while the selector is the same 3 as for BARVERKAUF, so the selector
  // alone cannot tell the two rates apart.
  appendBooking(table, *Date::fromYmd(2024, 6, 3), 1, "ZU 16 GEBUCHT", 116, 100, 16, 3);
  closeBook();
  const Result csv = exportRun(data, {"csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find("03.06.2024;1;Kasse 1;Einnahme;ZU 16 GEBUCHT;116,00;100,00;16,00;16,0;"),
            std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find(";BARVERKAUF;119,00;100,00;19,00;19,0;"), std::string::npos);
  ASSERT_EQ(exportRun(data, {"hledger", "-o", "../j.hledger"}).status, 0);
  const Result bal = sh(dir.path(), "hledger -f j.hledger bal --no-total -N Umsatzsteuer Erlöse");
  ASSERT_EQ(bal.status, 0) << bal.err;
  // The rate is part of the account name, so the 16 % booking gets accounts of its own and is not
  // added to those at 19 %.
  EXPECT_NE(bal.out.find("-16.00 EUR  Umsatzsteuer:16 %"), std::string::npos) << bal.out;
  EXPECT_NE(bal.out.find("-100.00 EUR  Erlöse:16 %"), std::string::npos) << bal.out;

  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../pruefung"}).status, 0);
  // The selector stays 3 as stored, and the rate at the end of the row is the one worked out from
  // the amounts.
  EXPECT_NE(readFile(dir.path() / "pruefung" / "buchungen.csv")
                .find(";\"ZU 16 GEBUCHT\";116,00;100,00;16,00;3;\"nein\";16,0\r\n"),
            std::string::npos);
  // There is no journal in this test, so the history has just the three rates of DAT.MEM, with
  // neither a date nor an entry number.
  EXPECT_EQ(readFile(dir.path() / "pruefung" / "steuersatzverlauf.csv"),
            "LFD;MWST;SATZ;GUELTIG_AB;NR\r\n1;1;0,0;;\r\n2;2;7,0;;\r\n3;3;19,0;;\r\n");
  ASSERT_EQ(exportRun(data, {"sqlite", "-o", "../b.db"}).status, 0);
  const Result q = sh(dir.path(),
                      "sqlite3 b.db \"select text, mwst, satz_gebucht_zehntel from "
                      "buchungen where text like 'ZU 16%' or text = 'BARVERKAUF'\"");
  ASSERT_EQ(q.status, 0) << q.err;
  // The rate is kept in tenths of a percent: 190 is 19.0 % and 160 is 16.0 %.
  EXPECT_EQ(q.out, "BARVERKAUF|3|190\nZU 16 GEBUCHT|3|160\n");
}

// "INTERNET PROVIDER" is an internal movement by the program's rule; DATEV
// would move its expense and input VAT to the transit account for good.
TEST_F(ExportBook, ATextThatOnlyBeginsWithInternStopsTheBatch) {
  appendBooking(table, *Date::fromYmd(2024, 5, 2), 4, "INTERNET PROVIDER", -39.99, -33.61, -6.38,
                3);
  // This text is a plain INTERN, but it carries 19 of VAT, the second reason to refuse. The
  // fixture's own INTERN pair has no VAT and must not be named.
  appendBooking(table, *Date::fromYmd(2024, 5, 3), 1, "INTERN", 119, 100, 19, 3);
  closeBook();
  const Result r = exportRun(data, {"datev", "--berater", "1234567", "--mandant", "42", "--jahr",
                                    "2024", "-o", "../EXTF.csv"});
  EXPECT_EQ(r.status, 2);
  // Both reasons come in a single message with their record numbers, so the user can correct all
  // the bookings before trying again.
  EXPECT_EQ(r.err,
            "tavo3-export: Als interne Bewegung gälten, weil ihr Text mit INTERN beginnt: Satz 9 "
            "vom 02.05.2024 (\u201EINTERNET PROVIDER\u201C, -39,99). Interne Bewegungen mit MWST: "
            "Satz 10 vom 03.05.2024 (\u201EINTERN\u201C, 119,00). Bitte den Text mit V ändern "
            "(etwa \u201EINTERNET\u201C in \u201EPROVIDER INTERNET\u201C), dann exportieren; das "
            "Protokoll hält die Änderung fest.\n");
  EXPECT_FALSE(fs::exists(dir.path() / "EXTF.csv"));
}

// A deleted booking is never booked: DATEV and hledger refuse the option, and
// where it is shown, it says so.
TEST_F(ExportBook, DeletedMeansDeleted) {
  // No file may appear under the name given with -o, even though the option alone is at fault and
  // the books are sound.
  closeBook();
  for (const char* format : {"datev", "hledger"}) {
    std::vector<std::string> args{format, "--mit-geloeschten", "-o", "../x"};
    if (std::string(format) == "datev")
      args.insert(args.end(), {"--berater", "1234567", "--mandant", "42", "--jahr", "2024"});
    const Result r = exportRun(data, args);
    EXPECT_EQ(r.status, 2) << format;
    EXPECT_EQ(r.err, std::string("tavo3-export: Die Option --mit-geloeschten gibt es für ") +
                         format +
                         " nicht: eine gelöschte Buchung gehört nicht in die Buchhaltung. "
                         "Gelöschte Buchungen zeigen csv, sqlite und gdpdu, als gelöscht "
                         "gekennzeichnet.\n");
    EXPECT_FALSE(fs::exists(dir.path() / "x")) << format;
  }
  const Result csv = exportRun(data, {"csv", "--mit-geloeschten", "-o", "../b.csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const Result read =
      sh(dir.path(), "python3 " + std::string(TAVO3_EXPORT_TESTS) + "/read_csv.py b.csv");
  ASSERT_EQ(read.status, 0) << read.err;
  // With the option, a last column is added that says ja for the deleted record and nein for the
  // others.
  EXPECT_NE(read.out.find("|STORNO|50,00|42,02|7,98|19,0|nein|6|||ja\n"), std::string::npos)
      << read.out;
  EXPECT_NE(read.out.find("|BARVERKAUF|119,00|100,00|19,00|19,0|nein|1|||nein\n"),
            std::string::npos);
}

// After a reorganisation the record numbers move; the number of the entry
// that first recorded a booking does not. Every export carries it beside the
// record number, and the journal's entries of a booking join on it.
TEST_F(ExportBook, ABookingKeepsItsNumberThroughAReorganisation) {
  // A fixed clock gives all entries of this test the same time, so the expected rows can hold it
  // literally.
  const std::string recorded = "2024-06-01T10:00:00.000+02:00";
  {
    // The block ends the journal and the ledger before the exports read the file. The ledger holds
    // a pointer to the journal, so the journal is declared first and destroyed last.
    journal::Journal j((data / "EAPROT.LOG").string(), "1.0", [&] { return recorded; });
    Ledger ledger(table, &j);
    // Starting on books without a journal records the existing bookings as takeover entries. It
    // must come before the reorganisation, so that MIETE is recorded under its old record, 7.
    ASSERT_TRUE(ledger.start());
    ledger.reorganise();  // STORNO (record 6) goes: MIETE and VORJAHR move up one
    // The append runs inside the ledger's call, so that the ledger can record the booking it finds
    // afterwards. With STORNO gone seven records are left, and this one becomes number 8.
    ledger.newBooking([&] {
      appendBooking(table, *Date::fromYmd(2024, 6, 1), 1, "NEU DANACH", 11.9, 10, 1.9, 3);
    });
    ledger.sync();
  }
  closeBook();
  // The first entry of each booking, by its text.
  std::map<std::string, std::uint64_t> first;
  {
    std::ifstream in(data / "EAPROT.LOG");
    // emplace does not overwrite, so a text keeps the number of the entry that first named it.
    for (std::string line, why; std::getline(in, line);)
      if (const auto e = journal::parseLine(line, why);
          e && (e->kind == journal::Kind::Takeover || e->kind == journal::Kind::New))
        first.emplace(e->after->text, e->number);
  }
  // Checked first because first["MIETE"] would insert a 0 for a text that is missing, and the
  // searches below would then look for a wrong number.
  ASSERT_EQ(first.count("MIETE"), 1u);
  ASSERT_EQ(first.count("NEU DANACH"), 1u);
  const std::string miete = std::to_string(first["MIETE"]),
                    neu = std::to_string(first["NEU DANACH"]);
  const std::string tests = TAVO3_EXPORT_TESTS;

  ASSERT_EQ(exportRun(data, {"csv", "-o", "../b.csv"}).status, 0);
  const Result csv = sh(dir.path(), "python3 " + tests + "/read_csv.py b.csv");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(
      csv.out.find("|MIETE|-1190,00|-1000,00|-190,00|19,0|nein|6|" + miete + "|" + recorded + "\n"),
      std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find("|NEU DANACH|11,90|10,00|1,90|19,0|nein|8|" + neu + "|" + recorded + "\n"),
            std::string::npos)
      << csv.out;

  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../pruefung"}).status, 0);
  EXPECT_EQ(sh(dir.path() / "pruefung", "xmllint --valid --noout index.xml").status, 0);
  const Result tables = sh(dir.path(), "python3 " + tests + "/check_gdpdu.py pruefung");
  EXPECT_EQ(tables.status, 0) << tables.err;
  const std::string bookings = readFile(dir.path() / "pruefung" / "buchungen.csv");
  EXPECT_NE(bookings.find("\r\n6;" + miete + ";\"" + recorded + "\";05.04.2024;5;\"MIETE\";"),
            std::string::npos)
      << bookings;
  // The takeover named MIETE under its old record number, and says whose it is.
  const std::string entries = readFile(dir.path() / "pruefung" / "protokoll.csv");
  // The entry's own number appears twice: as the number of the entry and, after the record 7 of
  // that time, as the number of the booking, because this entry is the one that first recorded it.
  EXPECT_NE(entries.find("\r\n" + miete + ";\"" + recorded + "\";\"uebernahme\";7;" + miete + ";"),
            std::string::npos)
      << entries;

  ASSERT_EQ(exportRun(data, {"sqlite", "-o", "../b.db"}).status, 0);
  const Result q = sh(
      dir.path(),
      "sqlite3 b.db \"select b.satz, b.buchungsnummer, b.erfasst, p.satz from buchungen b join "
      "protokoll p on p.buchungsnummer = b.buchungsnummer and p.art = 'uebernahme' where b.text = "
      "'MIETE'; select count(*) = (select count(*) from buchungen) from buchungen b join protokoll "
      "p on p.nr = b.buchungsnummer where json_extract(p.nachher, '$.TEXT') = b.text;\"");
  ASSERT_EQ(q.status, 0) << q.err;
  // The join finds MIETE as record 6 now and 7 in its takeover entry. The 1 is SQL's true: as many
  // bookings as there are find the entry with their number and the same text.
  EXPECT_EQ(q.out, "6|" + miete + "|" + recorded + "|7\n1\n");

  ASSERT_EQ(exportRun(data, {"datev", "--berater", "1234567", "--mandant", "42", "--jahr", "2024",
                             "-o", "../EXTF_2024.csv"})
                .status,
            0);
  const Result datev = sh(dir.path(), "python3 " + tests + "/check_datev.py EXTF_2024.csv");
  EXPECT_EQ(datev.status, 0) << datev.err;
  std::istringstream batch(readFile(dir.path() / "EXTF_2024.csv"));
  bool seen = false;
  for (std::string line; std::getline(batch, line);) {
    if (line.find("\"MIETE\"") == std::string::npos) continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    // Splits at each semicolon without regard to quotes, which is enough here because no cell
    // before the two that are read contains one. The indexes count from 0, so 20 and 21 are the
    // columns 21 and 22.
    for (std::string f; std::getline(cells, f, ';');)
      fields.push_back(f);
    ASSERT_GE(fields.size(), 22u);
    EXPECT_EQ(fields[20], "\"Buchungsnummer\"");  // Beleginfo - Art 1
    EXPECT_EQ(fields[21], "\"" + miete + "\"");   // Beleginfo - Inhalt 1
    seen = true;
  }
  // Without this the test would also pass if no line for MIETE had been found and no field
  // compared.
  EXPECT_TRUE(seen);

  ASSERT_EQ(exportRun(data, {"hledger", "-o", "../j.hledger"}).status, 0);
  // The tag's value is a regular expression; ^ and $ keep a number such as 7 from matching 17 or
  // 70 as well.
  const Result tagged =
      sh(dir.path(), "hledger -f j.hledger print tag:Buchungsnummer=^" + miete + "$");
  ASSERT_EQ(tagged.status, 0) << tagged.err;
  EXPECT_NE(tagged.out.find("MIETE"), std::string::npos) << tagged.out;
  EXPECT_EQ(tagged.out.find("BARVERKAUF"), std::string::npos) << tagged.out;
}

// The anchor (the journal's last entry with its pruefwert) reaches whoever
// receives an export, in a form the checker reads back.
TEST_F(ExportBook, EveryExportCarriesTheAnchor) {
  {
    // A journal written here is needed because the anchor is compared with its real last entry;
    // the block closes it before it is read.
    journal::Journal j((data / "EAPROT.LOG").string(), "1.0",
                       [] { return std::string("2024-06-01T10:00:00.000+02:00"); });
    Ledger ledger(table, &j);
    ASSERT_TRUE(ledger.start());
    ledger.sync();
  }
  closeBook();
  std::string lastLine;
  {
    std::ifstream in(data / "EAPROT.LOG");
    // After the loop lastLine holds the final entry, the one the anchor has to name.
    for (std::string line; std::getline(in, line);)
      lastLine = line;
  }
  std::string why;
  const auto last = journal::parseLine(lastLine, why);
  ASSERT_TRUE(last) << why;
  const std::string nr = std::to_string(last->number), hash = last->hash;
  // The short form NR=PRUEFWERT that the checker reads; the longer text below is for people.
  const std::string noted = nr + "=" + hash + "\n";
  const std::string line = "Anker des Änderungsprotokolls: Eintrag Nr. " + nr +
                           " vom 2024-06-01T10:00:00.000+02:00, Prüfwert " + hash;

  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../pruefung"}).status, 0);
  const std::string file = readFile(dir.path() / "pruefung" / "anker.txt");
  // The 2 is for the "# " in front, which makes the readable line a comment to the checker.
  EXPECT_EQ(file.substr(0, line.size() + 2), "# " + line);
  // The size is compared first, because file.size() - noted.size() would wrap round to a huge
  // number for a shorter file and substr would throw.
  EXPECT_TRUE(file.size() > noted.size() && file.substr(file.size() - noted.size()) == noted)
      << file;
  EXPECT_NE(readFile(dir.path() / "pruefung" / "index.xml").find("steht in anker.txt"),
            std::string::npos);

  ASSERT_EQ(exportRun(data, {"datev", "--berater", "1234567", "--mandant", "42", "--jahr", "2024",
                             "-o", "../EXTF_2024.csv"})
                .status,
            0);
  // A DATEV batch has its anchor in a second file, named after the batch, with the same bytes as
  // in the gdpdu folder.
  EXPECT_EQ(readFile(dir.path() / "EXTF_2024_anker.txt"), file);
  ASSERT_EQ(exportRun(data, {"hledger", "-o", "../j.hledger"}).status, 0);
  EXPECT_NE(readFile(dir.path() / "j.hledger").find("\n; " + line + "\n"), std::string::npos);
  // The anchor line has to be a comment to hledger, so the journal must still be read without an
  // error.
  EXPECT_EQ(sh(dir.path(), "hledger -f j.hledger bal >/dev/null").status, 0);
  ASSERT_EQ(exportRun(data, {"sqlite", "-o", "../b.db"}).status, 0);
  const Result q = sh(dir.path(), "sqlite3 b.db \"select nr || '=' || pruefwert from anker\"");
  EXPECT_EQ(q.out, noted) << q.err;

  // The checker takes the file as it is, and any file of noted anchors.
  const std::string checker = std::string("'") + TAVO3_PRUEFEN_BINARY + "' --anker-pruefen ";
  const Result held = sh(dir.path(), checker + "pruefung/anker.txt daten");
  EXPECT_EQ(held.err, "");
  // The word "notierten" appears in the checker's messages about an anchor that fails, so its
  // absence shows that this one held.
  EXPECT_EQ(held.out.find("notierten"), std::string::npos) << held.out;
  // Mixes what a file of anchors may hold: a comment, a CRLF line end, an empty line and a sound
  // anchor, between a wrong hash for entry 1 and a number the journal does not reach. The stream
  // is a temporary, so the file is closed before the checker starts.
  std::ofstream(dir.path() / "notiert.txt")
      << "# zwei Anker\n1=" << std::string(64, 'a') << "\r\n\n"
      << noted << "999999=" << hash << "\n";
  const Result rewritten = sh(dir.path(), checker + "notiert.txt daten");
  // Status 1 means that the checker ran and found something; input it refuses, as in the cases
  // below, gives 2.
  EXPECT_EQ(rewritten.status, 1);
  EXPECT_NE(rewritten.out.find("der Eintrag Nr. 1 trägt nicht den notierten Prüfwert"),
            std::string::npos)
      << rewritten.out;
  EXPECT_NE(rewritten.out.find("den notierten Eintrag Nr. 999999 gibt es im Protokoll nicht mehr"),
            std::string::npos)
      << rewritten.out;
  std::ofstream(dir.path() / "falsch.txt") << "1=zu kurz\n";
  const struct {
    const char* arg;
    const char* err;
  } refused[] = {
      {"falsch.txt",
       "tavo3-pruefen: in falsch.txt ist Zeile 1 kein Anker NR=PRUEFWERT: \"1=zu kurz\"\n"},
      {"fehlt.txt",
       "tavo3-pruefen: --anker-pruefen erwartet NR=PRUEFWERT oder eine lesbare Datei, nicht "
       "\"fehlt.txt\"\n"},
  };
  for (const auto& c : refused) {
    const Result r = sh(dir.path(), checker + c.arg + " daten");
    EXPECT_EQ(r.status, 2) << c.arg;
    EXPECT_EQ(r.err, c.err);
  }
}

// The fixture's table is open, as in a running tavo3: between two key waits
// (it changes the books) an export waits and then says so; at a key wait it
// reads, beside another reader.
TEST_F(ExportBook, ATableBeingChangedIsNotReadOneAtAKeyWaitIs) {
  // closeBook is left out on purpose. --warten 0 makes the export give up at once, so the test
  // does not have to sit through a waiting time.
  const Result r = exportRun(data, {"csv", "--warten", "0", "-o", "../out.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tavo3-export: tavo3 läuft und ändert gerade die Bücher in " + data.string() +
                       "; bitte erneut versuchen, sobald tavo3 auf eine Eingabe wartet, oder "
                       "länger warten mit --warten SEKUNDEN.\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out.csv"));

  table.openToReaders();
  // Another reader (a checker, an export) reads just now.
  io::Status st;
  // The handle stays open until the test ends, so the export below has to read while another
  // reader holds the table. The zero is the time to wait for it.
  auto other = io::openForReading(io::realFileSystem(), (data / "EA.DBF").string(),
                                  std::chrono::milliseconds(0), st);
  ASSERT_TRUE(other) << st.err;
  const Result read = exportRun(data, {"csv", "--warten", "0", "-o", "../out.csv"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(readFile(dir.path() / "out.csv").find("BARVERKAUF"), std::string::npos);
}

// A journal moved aside goes on in EAPROT.LOG: protokoll.csv and the SQLite
// protokoll table hold the entries of both files (the damaged one up to the
// entry continued), as the checker follows them.
TEST_F(ExportBook, TheProtokollHoldsTheWholeChainOfJournalFiles) {
  closeBook();
  // Shared by all calls of line: it holds the hash of the entry written last, across both files,
  // so the chain does not break where the second file begins.
  std::string previous = journal::kNoPredecessor;
  auto line = [&](journal::Entry e) {
    // toLine fills in the hash of the entry it is given, so previous has to be set before it and
    // the new hash read after it. The entry comes as a copy, and the caller's stays as it was.
    e.previous = previous;
    const std::string l = journal::toLine(e);
    previous = e.hash;
    return l + "\n";
  };
  // The number also gives the minute, 09:02 for entry 2, so times rise with the numbers. The fixed
  // 0 in front limits this to numbers of one digit.
  auto entry = [](std::uint64_t number, journal::Kind kind) {
    journal::Entry e;
    e.number = number;
    e.time = "2024-01-02T09:0" + std::to_string(number) + ":00.000+01:00";
    e.kind = kind;
    return e;
  };
  journal::Entry booked = entry(2, journal::Kind::New);
  booked.record = 1;
  booked.after = journal::bookingFromStored(
      {"2024-01-02", "1", "BARVERKAUF", "119.00", "100.00", "19.00", "3"});
  // One line after the other: each takes the hash of the one before.
  std::string older = line(entry(1, journal::Kind::Start));
  // Two statements are needed: in line(a) + line(b) the order in which the operands are evaluated
  // is not fixed, and entry 2 could be chained before entry 1.
  older += line(booked);
  journal::Entry continued = entry(3, journal::Kind::Continuation);
  // The continuation names the older file and its last sound entry, 2. This tells the export where
  // to stop in EAPROT01.LOG, so the broken line after that entry is no error here, though one in
  // the middle of EAPROT.LOG would be.
  continued.file = "EAPROT01.LOG";
  continued.lastNumber = 2;
  writeFile(data / "EAPROT01.LOG", older + "{kaputt\n");
  std::string newer = line(continued);
  newer += line(entry(4, journal::Kind::End));
  writeFile(data / "EAPROT.LOG", newer);

  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../p"}).status, 0);
  std::string numbers;
  std::istringstream csv(readFile(dir.path() / "p" / "protokoll.csv"));
  std::string row;
  std::getline(csv, row);  // the header
  // The first cell of each row is the entry number; read in order they must form one unbroken
  // series over both files.
  while (std::getline(csv, row))
    numbers += row.substr(0, row.find(';')) + " ";
  EXPECT_EQ(numbers, "1 2 3 4 ");
  ASSERT_EQ(exportRun(data, {"sqlite", "-o", "../p.db"}).status, 0);
  const Result q = sh(dir.path(), "sqlite3 p.db 'SELECT group_concat(nr) FROM protokoll'");
  EXPECT_EQ(q.out, "1,2,3,4\n") << q.err;
}

// An existing gdpdu folder is replaced whole: killed at any moment, the
// folder holds the earlier export or the new one, never a mix; the next run
// leaves no temporaries behind.
TEST_F(ExportBook, AGdpduFolderIsReplacedWholeWhereverTheExportIsKilled) {
  closeBook();
  fs::copy_file(TAVO3_EXPORT_TESTS "/EAPROT.LOG", data / "EAPROT.LOG");
  const fs::path p = dir.path() / "p";
  // Maps each file name to its content, because a mix of two exports could have the right names
  // with the wrong bytes in them.
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(p))
      files[e.path().filename().string()] = readFile(e.path());
    return files;
  };
  // The earlier export is limited to source 1, so it differs from the full one.
  ASSERT_EQ(exportRun(data, {"gdpdu", "--quelle", "1", "-o", "../p"}).status, 0);
  const auto before = snapshot();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../p"}).status, 0);
  // Kills spread from the start to well past the end of a whole run.
  const long runMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count();
  const auto after = snapshot();
  // If the two exports were equal, the test could not tell an old folder from a new one and would
  // prove nothing.
  ASSERT_NE(before, after);
  const std::string command = shellQuoted(TAVO3_EXPORT_BINARY) + " gdpdu -o ../p";
  int sawOld = 0, sawNew = 0;
  // The step is a fifteenth of a run, at least 1 ms: a run of 150 ms gives delays of 0, 10, 20 up
  // to 350. The added 50 leaves room when runs are very short.
  for (long delayMs = 0; delayMs <= 2 * runMs + 50; delayMs += std::max(1L, runMs / 15)) {
    SCOPED_TRACE(delayMs);
    // Back to the earlier export, then the new one is killed after the delay.
    ASSERT_EQ(exportRun(data, {"gdpdu", "--quelle", "1", "-o", "../p"}).status, 0);
    sh(data, command + " & pid=$!; sleep " + std::to_string(delayMs / 1000.0) +
                 "; kill -9 $pid 2>/dev/null; wait $pid");
    const auto now = snapshot();
    EXPECT_TRUE(now == before || now == after);
    (now == before ? sawOld : sawNew) += 1;
  }
  // Both outcomes must turn up over the delays, otherwise the test would not have covered both
  // sides of the replacement.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../p"}).status, 0);
  EXPECT_EQ(snapshot(), after);
  // Temporaries would lie beside the target and not in it, so the parent folder is searched.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tavo3-"), std::string::npos) << e.path();
}

// A folder that holds anything but an earlier export is left as it is.
TEST_F(ExportBook, AFolderWithOtherFilesIsNotReplaced) {
  closeBook();
  fs::create_directory(dir.path() / "p");
  writeFile(dir.path() / "p" / "brief.txt", "keep me");
  const auto before = listing(dir.path());
  const Result r = exportRun(data, {"gdpdu", "-o", "../p"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tavo3-export: Das Verzeichnis " + (dir.path() / "p").string() +
                       " enthält „brief.txt“, das nicht zu einer Ausgabe von tavo3-export "
                       "gehört; bitte ein neues oder leeres Verzeichnis angeben.\n");
  // The listing shows that no file was added or removed; the content of the letter needs a check
  // of its own.
  EXPECT_EQ(listing(dir.path()), before);
  EXPECT_EQ(readFile(dir.path() / "p" / "brief.txt"), "keep me");
}

// What a killed export left (of its own names only) goes at the next run.
TEST_F(ExportBook, AKilledExportsTemporariesGoAtTheNextRun) {
  closeBook();
  const fs::path d = dir.path();
  // Two forms of temporary names belong to the target b.csv: one with a twelve-character mark
  // between .tavo3- and .tmp, and one with a leading dot and six characters at the end.
  for (const char* own : {"b.csv.tavo3-AbCdEfGh1234.tmp", ".b.csv.Xy12Za"})
    writeFile(d / own, "half an export");
  fs::create_directory(d / "p.tavo3-ZyXwVu987654.tmp");
  writeFile(d / "p.tavo3-ZyXwVu987654.tmp" / "buchungen.csv", "half");
  // Near misses that must stay: another ending, the temporary of another target, and a name whose
  // last part has eight characters instead of six.
  for (const char* other : {"b.csv.keep", "c.csv.tavo3-AbCdEfGh1234.tmp", ".b.csv.toolong1"})
    writeFile(d / other, "not ours");
  ASSERT_EQ(exportRun(data, {"csv", "-o", "../b.csv"}).status, 0);
  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../p"}).status, 0);
  const auto left = listing(d);
  for (const char* gone :
       {"b.csv.tavo3-AbCdEfGh1234.tmp", ".b.csv.Xy12Za", "p.tavo3-ZyXwVu987654.tmp"})
    EXPECT_EQ(left.count(gone), 0u) << gone;
  for (const char* kept :
       {"b.csv", "b.csv.keep", "c.csv.tavo3-AbCdEfGh1234.tmp", ".b.csv.toolong1", "p/index.xml"})
    EXPECT_EQ(left.count(kept), 1u) << kept;
  // Searches for any further leftovers, including those of the two runs just made; the single
  // exception belongs to c.csv, which was not exported.
  for (const std::string& name : left)
    EXPECT_TRUE(name.find(".tavo3-") == std::string::npos || name == "c.csv.tavo3-AbCdEfGh1234.tmp")
        << name;
}

// New export files are as private as the books; an existing target keeps
// its own access; a link given as -o is followed to the file it names.
TEST_F(ExportBook, ExportsGetTheBooksAccessAndFollowALink) {
  closeBook();
  const fs::path d = dir.path();
  ASSERT_EQ(::chmod((data / "EA.DBF").c_str(), 0640), 0);
  // The user id -1 leaves the owner alone and changes the group to 1. The test therefore has to
  // run as root or as a member of that group.
  ASSERT_EQ(::chown((data / "EA.DBF").c_str(), static_cast<uid_t>(-1), 1), 0);
  auto modeOf = [](const fs::path& p) {
    // The struct is zeroed, so a missing file gives mode 0 and group 0 and fails the comparison
    // instead of passing on leftover values.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return std::pair<unsigned, unsigned>(st.st_mode & 0777, st.st_gid);
  };
  ASSERT_EQ(exportRun(data, {"csv", "-o", "../neu.csv"}).status, 0);
  EXPECT_EQ(modeOf(d / "neu.csv"), (std::pair<unsigned, unsigned>(0640, 1)));
  ASSERT_EQ(exportRun(data, {"gdpdu", "-o", "../p"}).status, 0);
  EXPECT_EQ(modeOf(d / "p" / "index.xml"), (std::pair<unsigned, unsigned>(0640, 1)));
  // Just the group is compared for the folder, since a directory also needs execute bits and so
  // cannot have the table's 0640.
  EXPECT_EQ(modeOf(d / "p").second, 1u);
  writeFile(d / "alt.csv", "old");
  // 0604 differs from the table's 0640, so the check below can tell a kept mode from one copied
  // from the books.
  ASSERT_EQ(::chmod((d / "alt.csv").c_str(), 0604), 0);
  const auto kept = modeOf(d / "alt.csv");
  ASSERT_EQ(exportRun(data, {"csv", "-o", "../alt.csv"}).status, 0);
  EXPECT_EQ(modeOf(d / "alt.csv"), kept);
  EXPECT_EQ(kept.first, 0604u);
  fs::create_directory(d / "ziel");
  writeFile(d / "ziel" / "echt.csv", "old");
  // The target is relative and counts from the folder of the link, not from the current directory.
  fs::create_symlink("ziel/echt.csv", d / "link.csv");
  ASSERT_EQ(exportRun(data, {"csv", "-o", "../link.csv"}).status, 0);
  // A new file simply renamed over link.csv would have replaced the link and left echt.csv with
  // its old content.
  EXPECT_TRUE(fs::is_symlink(d / "link.csv"));
  EXPECT_NE(readFile(d / "ziel" / "echt.csv").find("BARVERKAUF"), std::string::npos);
}

// The help says the order the command line takes: the format first, its
// options after it.
TEST_F(ExportBook, TheHelpShowsTheFormatBeforeItsOptions) {
  const Result r = exportRun(data, {"--help"});
  // Asking for help is no error: the status is 0 and the text goes to standard output, while
  // refused input writes to standard error.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Aufruf: tavo3-export FORMAT [OPTIONEN]\n"), std::string::npos) << r.out;
  const Result sub = exportRun(data, {"csv", "--help"});
  EXPECT_NE(sub.out.find("Aufruf: tavo3-export csv [OPTIONEN]"), std::string::npos) << sub.out;
}

}  // namespace
}  // namespace tavo3::test
