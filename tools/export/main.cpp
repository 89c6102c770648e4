// tavo3-export FORMAT [OPTIONEN]: the books of a data directory as a
// spreadsheet table, a DATEV booking batch, the auditor's folder, a
// plain-text accounting journal or a SQLite database. Reads EA.DBF,
// EADAT.NTX, DAT.MEM and EAPROT.LOG; changes none of them.
#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "books/booking_table.h"
#include "cash_book.h"
#include "export_error.h"
#include "formats.h"
#include "month_command.h"
#include "storage/file_io.h"
#include "text.h"

namespace tavo3::exporter {

namespace {

// Turns one command line into one export and reports failures in German. run first checks the
// format word, lets CLI11 fill plain text fields, and then either hands over to the month, cash
// book or account suggestion commands or checks the texts into a Selection and DatevOptions for
// exportBooks. That function holds the books, loads them and calls the writer of the chosen
// format. Option checks come before the books are opened, so a wrong value fails without waiting
// for tavo3. Errors travel as exceptions up to main, which prints one line and returns 2.
const char* kFormats[] = {"csv",    "datev", "gdpdu", "hledger",   "sqlite",
                          "konten", "monat", "ustva", "kassenbuch"};

// Numbers and dates stay texts as typed, so that number() and dateOption() can refuse them with a
// German message naming the option and the text. The default patience is a text for the same
// reason and passes through the same check.
struct Common {
  std::string dir = ".";
  std::string from, to;
  std::vector<std::string> sources;
  std::string output;
  bool withDeleted = false;
  std::string patience = "10";
};

// An empty adviser, client, year or mapping means that the option was not given. datevOptions
// demands the first three and takes the suggested accounts when there is no mapping.
struct DatevArgs {
  std::string adviser, client, year, yearStart = "0101", chart = "03", mapping;
  bool showAccounts = false;
  bool lock = false;
};

// CLI11 keeps references to the fields of c, so c must outlive the parse. Several formats bind to
// the same object without clashing because run requires exactly one subcommand. outputRequired
// changes only the help text; the demand for -o is made in run after parsing.
void addCommon(CLI::App* sub, Common& c, bool outputIsFolder, bool outputRequired) {
  sub->add_option("-C", c.dir, "Datenverzeichnis mit EA.DBF (Vorgabe: das aktuelle)")
      ->type_name("VERZEICHNIS");
  sub->add_option("--von", c.from, "erster Tag, einschließlich (Vorgabe: alle Buchungen)")
      ->type_name("TT.MM.JJJJ");
  sub->add_option("--bis", c.to, "letzter Tag, einschließlich")->type_name("TT.MM.JJJJ");
  // An option bound to a vector would otherwise go on taking the words after its first value. With
  // this setting --quelle takes one value each time, as in --quelle 1 --quelle 4.
  sub->add_option("--quelle", c.sources, "nur diese Quelle, 1 bis 8 (mehrfach möglich)")
      ->type_name("N")
      ->allow_extra_args(false);
  auto* o = sub->add_option("-o", c.output,
                            outputIsFolder   ? "Ausgabeverzeichnis (wird angelegt)"
                            : outputRequired ? "Ausgabedatei"
                                             : "Ausgabedatei (Vorgabe: Standardausgabe)")
                ->type_name(outputIsFolder ? "VERZEICHNIS" : "DATEI");
  (void)o;
  sub->add_flag("--mit-geloeschten", c.withDeleted,
                "auch die zum Löschen markierten Buchungen ausgeben");
  sub->add_option("--warten", c.patience,
                  "so lange warten, während tavo3 die Bücher ändert (Vorgabe: 10)")
      ->type_name("SEKUNDEN");
}

// The whole text must be a number: "12x" leaves end at the x and is refused. The empty text needs
// its own test, because there end already points at the closing zero. errno is cleared first since
// strtol sets it on overflow but does not reset it. Base 10 matters for values such as "0701",
// which must be read as 701 and not as octal.
long number(const std::string& text, const char* option, long lo, long hi) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
    throw ExportError(std::string("Die Option ") + option + " braucht eine Zahl von " +
                      std::to_string(lo) + " bis " + std::to_string(hi) + ", nicht „" + text +
                      "“.");
  return v;
}

// Empty gives nullopt, an open end of the period, so an explicit --von "" acts like leaving the
// option out.
std::optional<Date> dateOption(const std::string& text, const char* option) {
  if (text.empty()) return std::nullopt;
  auto d = parseGermanDate(text);
  if (!d)
    throw ExportError(std::string("Die Option ") + option +
                      " braucht ein Datum TT.MM.JJJJ, nicht „" + text + "“.");
  return d;
}

std::string showDate(Date d) {
  std::string s;
  appendDate(s, d);
  return s;
}

// The order of the dates is checked only when both are given, and equal dates pass as a period of
// one day. The sources become integers from 1 to 8 here, so later code need not check them.
Selection selection(const Common& c) {
  Selection s;
  s.from = dateOption(c.from, "--von");
  s.to = dateOption(c.to, "--bis");
  if (s.from && s.to && *s.from > *s.to)
    throw ExportError("Der Zeitraum ist verkehrt herum: --von " + c.from + " liegt nach --bis " +
                      c.to + ".");
  for (const auto& q : c.sources)
    s.sources.push_back(static_cast<int>(number(q, "--quelle", 1, 8)));
  s.withDeleted = c.withDeleted;
  return s;
}

// The creation time as DATEV wants it; SOURCE_DATE_EPOCH (seconds, UTC)
// makes it reproducible.
std::string createdAt() {
  using namespace std::chrono;
  std::time_t secs = 0;
  long millis = 0;
  std::tm tm{};
  // With the variable set, the time is broken down in UTC and millis stays 0, so the result
  // depends neither on the time zone nor on the moment of the run. Otherwise seconds and
  // milliseconds come from the same reading of the clock, shown in local time.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    secs = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    gmtime_r(&secs, &tm);
  } else {
    const auto now = system_clock::now();
    secs = system_clock::to_time_t(now);
    millis = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    localtime_r(&secs, &tm);
  }
  char buf[96];
  // Fixed widths with leading zeros always put each part in the same place: 17 digits, year to
  // milliseconds. SOURCE_DATE_EPOCH=0 gives 19700101000000000.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03ld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

// LOGNAME goes before USER, and a variable that is set but empty is passed over. The password
// database is asked only after both, and the result is empty when it has no entry for the user id
// either.
std::string userName() {
  for (const char* var : {"LOGNAME", "USER"})
    if (const char* v = std::getenv(var); v && *v) return v;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return {};
}

Skr chartOption(const std::string& s) {
  if (s == "03" || s == "3") return Skr::k03;
  if (s == "04" || s == "4") return Skr::k04;
  throw ExportError("Die Option --skr kennt nur 03 und 04, nicht „" + s + "“.");
}

// The path is tidied as text only: "a/../b" loses its first two parts without a look at the disk
// or at symbolic links.
std::filesystem::path absolute(const std::string& p) {
  return std::filesystem::absolute(std::filesystem::path(p)).lexically_normal();
}

// Holds the books still while they are read: a running tavo3 lets readers
// in only while it waits for a key, with the table and the journal of that
// moment on the disk. Null when there is no EA.DBF to hold (Book::load says
// what is wrong then).
std::unique_ptr<io::File> holdBooks(const std::filesystem::path& dir, long seconds) {
  const auto table = findNoCase(dir, "EA.DBF");
  if (!table) return nullptr;
  io::Status st;
  auto held =
      io::openForReading(io::realFileSystem(), table->string(), std::chrono::seconds(seconds), st);
  std::string shown = dir.string();
  // absolute() turns the default "." into a path ending in a slash, which would look odd in the
  // message. The length test keeps the root "/" itself.
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  // Only EWOULDBLOCK becomes this message. After any other failed opening the result is null, and
  // exportBooks goes on to Book::load.
  if (!held && st.err == EWOULDBLOCK)
    throw ExportError("tavo3 läuft und ändert gerade die Bücher in " + shown +
                      "; bitte erneut versuchen, sobald tavo3 auf eine Eingabe wartet, oder "
                      "länger warten mit --warten SEKUNDEN.");
  return held;
}

// One German line for a command line CLI11 refused.
std::string german(const CLI::ParseError& e) {
  std::string what = e.what();
  const auto colon = what.find(": ");
  // The part after the first ": " of CLI11's English text is what the user typed, for an unknown
  // argument; the English words before it are dropped.
  const std::string detail = colon == std::string::npos ? "" : what.substr(colon + 2);
  if (dynamic_cast<const CLI::ExtrasError*>(&e))
    return "Unbekannte Angabe: " + detail + " (Hilfe: tavo3-export FORMAT --help).";
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    // For this error the option's name stands before the first colon. The word "missing" tells an
    // option without a value from one given too often, so both answers depend on CLI11's wording.
    const std::string option = what.substr(0, what.find(':'));
    if (what.find("missing") != std::string::npos)
      return "Die Option " + option + " braucht einen Wert.";
    return "Die Option " + option + " darf nur einmal stehen.";
  }
  // None of the options declared here is marked as required for CLI11. datevOptions and run report
  // missing ones by name, which leaves the missing format for this error.
  if (dynamic_cast<const CLI::RequiredError*>(&e))
    return "Kein Format angegeben: csv, datev, gdpdu, hledger, sqlite, konten, monat, ustva oder "
           "kassenbuch "
           "(Hilfe: tavo3-export --help).";
  return "Die Angaben sind unverständlich (Hilfe: tavo3-export --help).";
}

// CLI11's formatter looks its words up by exact key, so the capital and the mixed spellings, such
// as OPTIONS and Options, each need a label.
class GermanFormatter : public CLI::Formatter {
 public:
  GermanFormatter() {
    label("Usage", "Aufruf");
    label("OPTIONS", "OPTIONEN");
    label("SUBCOMMAND", "FORMAT");
    label("SUBCOMMANDS", "FORMATE");
    label("Subcommands", "Formate");
    label("Options", "Optionen");
    label("Positionals", "Angaben");
    label("REQUIRED", "(nötig)");
    column_width(34);
  }
  // The format comes first, its options after it.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    if (app->get_parent() == nullptr) return "Aufruf: " + name + " FORMAT [OPTIONEN]\n";
    return CLI::Formatter::make_usage(app, std::move(name));
  }
};

// The formats a command line chose (one, by CLI11's rule).
struct Chosen {
  // run fills this by position in a braced list, all of them bools. Changing the order here
  // without changing it there would still compile and write the wrong format. csvCounts counts
  // only together with csv.
  bool csv = false, csvCounts = false, hledger = false, datev = false, gdpdu = false,
       sqlite = false;
};

// An empty target or exactly "-" gives the Output without a path. A path that is already absolute
// passes through absolute() unchanged, so callers may hand in either form.
std::unique_ptr<Output> openOutput(const std::string& target) {
  return target.empty() || target == "-" ? std::make_unique<Output>()
                                         : std::make_unique<Output>(absolute(target));
}

// Reads the books of `common.dir`, held still while they are read, and
// writes the chosen format.
void exportBooks(const Chosen& chosen, const Common& common, const Selection& sel,
                 const DatevOptions& opt) {
  // An empty -o must stay empty, because that is how openOutput recognises that no file was named.
  const std::string output = common.output.empty() ? "" : absolute(common.output).string();
  const long patience = number(common.patience, "--warten", 0, 86400);
  // The hold comes before the load, so that everything read afterwards belongs to one state of the
  // books. As a unique_ptr it is also given up when a later step throws.
  auto held = holdBooks(absolute(common.dir), patience);
  if (const auto table = findNoCase(absolute(common.dir), "EA.DBF")) setAccessModel(*table);
  const Book book = Book::load(absolute(common.dir));
  removeTemporariesOnSignal();
  if (chosen.csv || chosen.hledger || chosen.datev) {
    // Everything these need is in memory now; tavo3 need not wait for a
    // reader that writes to a pipe nobody reads.
    held.reset();
    auto out = openOutput(output);
    if (chosen.csv) {
      if (chosen.csvCounts)
        writeCsvCounts(book, *out);
      else
        writeCsv(book, sel, *out);
    }
    if (chosen.hledger) writeHledger(book, sel, *out);
    if (chosen.datev) writeDatev(book, sel, opt, *out);
  } else if (chosen.gdpdu) {
    // These read the journal as they write: the books are held until then.
    OutputFolder folder(output);
    writeGdpdu(book, sel, folder);
    held.reset();
  } else if (chosen.sqlite) {
    Output out(output);
    // The database is built under the temporary path, and commit() is reached only when
    // writeSqlite has returned. An exception on the way skips it.
    writeSqlite(book, sel, out.temporaryPath());
    held.reset();
    out.commit();
  }
}

// The DATEV batch's options, each checked: the numbers in their ranges, the
// period inside the fiscal year, the mapping file read.
DatevOptions datevOptions(const DatevArgs& datev, const Selection& sel) {
  DatevOptions opt;
  // Missing values are looked for before any range check, so that a forgotten --jahr is answered
  // with "fehlt" and not with a complaint about an empty number. The pairs hold pointers to avoid
  // copying the texts.
  for (const auto& [value, option] :
       {std::pair{&datev.adviser, "--berater"}, std::pair{&datev.client, "--mandant"},
        std::pair{&datev.year, "--jahr"}})
    if (value->empty()) throw ExportError(std::string("Die Option ") + option + " fehlt.");
  opt.adviser = number(datev.adviser, "--berater", 1001, 9999999);
  opt.client = number(datev.client, "--mandant", 1, 99999);
  opt.year = static_cast<int>(number(datev.year, "--jahr", 1900, 2999));
  // The length must be checked on the text, because number() would take "701" and "0701" for the
  // same value.
  if (datev.yearStart.size() != 4)
    throw ExportError("Die Option --wj-beginn braucht Monat und Tag als MMTT, z. B. 0701.");
  opt.yearStart = static_cast<int>(number(datev.yearStart, "--wj-beginn", 101, 1231));
  opt.chart = chartOption(datev.chart);
  opt.lock = datev.lock;
  opt.showAccounts = datev.showAccounts;
  const auto [first, last] = fiscalYear(opt.year, opt.yearStart);
  // An end that was not given is skipped; only dates the user typed are held against the fiscal
  // year, both of its days included.
  for (const auto& [d, option] : {std::pair{sel.from, "--von"}, std::pair{sel.to, "--bis"}})
    if (d && (*d < first || *d > last))
      throw ExportError(std::string("Die Option ") + option + " " + showDate(*d) +
                        " liegt nicht im Wirtschaftsjahr " + showDate(first) + " bis " +
                        showDate(last) + ".");
  opt.mapping = datev.mapping.empty() ? Mapping::defaults(opt.chart)
                                      : Mapping::load(absolute(datev.mapping), opt.chart);
  // Called for its check alone, the length is not used here: it throws when the accounts differ in
  // length, so a mixed mapping fails before the books are opened.
  opt.mapping.accountLength();
  opt.createdAt = createdAt();
  opt.user = userName();
  return opt;
}

int run(int argc, char** argv) {
  // An unknown first word is answered here with the list of formats, ahead of CLI11. Words
  // starting with a dash go on to CLI11, so --help and --version work without a format. A new
  // subcommand must also be entered in kFormats, or it is refused here.
  if (argc >= 2 && argv[1][0] != '-') {
    bool known = false;
    for (const char* f : kFormats)
      if (std::string_view(argv[1]) == f) known = true;
    if (!known)
      throw ExportError(std::string("Unbekanntes Format „") + argv[1] +
                        "“: möglich sind csv, datev, gdpdu, hledger, sqlite, konten, monat, ustva "
                        "und kassenbuch.");
  }

  CLI::App app("Gibt die Buchungen von tavo3 (EA.DBF, DAT.MEM) für andere Programme aus.",
               "tavo3-export");
  // The formatter and the option defaults are set before the first add_subcommand, because CLI11
  // copies them into a subcommand when it is created.
  app.formatter(std::make_shared<GermanFormatter>());
  app.option_defaults()->group("Optionen");
  app.set_help_flag("-h,--help", "diese Hilfe zeigen");
  app.set_version_flag("--version", "tavo3-export " TAVO3_VERSION "\n" TAVO3_LICENCE,
                       "Version und Lizenz zeigen");
  app.require_subcommand(1);
  app.footer("Hilfe zu einem Format: tavo3-export FORMAT --help");

  // The options below write straight into these variables during the parse, so they must live in
  // run and not in a helper that returns earlier.
  Common common;
  DatevArgs datev;
  std::string kontenChart = "03", kontenOutput;
  auto help = [](CLI::App* sub) { sub->set_help_flag("-h,--help", "diese Hilfe zeigen"); };

  auto* csv = app.add_subcommand("csv", "Tabelle für Tabellenkalkulationen (UTF-8, ;)");
  auto* dat = app.add_subcommand("datev", "DATEV-Buchungsstapel für die Steuerberatung");
  auto* gdp = app.add_subcommand("gdpdu", "Daten für die Betriebsprüfung (index.xml und CSV)");
  auto* hle = app.add_subcommand("hledger", "Journal für hledger und ledger");
  auto* sql = app.add_subcommand("sqlite", "SQLite-Datenbank für SQL-Werkzeuge");
  auto* kon = app.add_subcommand("konten", "die vorgeschlagene DATEV-Kontenzuordnung als TOML");
  const auto month = addMonthCommands(app);
  const auto cashBook = addCashBookCommand(app);
  for (auto* sub : {csv, dat, gdp, hle, sql, kon}) {
    help(sub);
    sub->group("Formate");
  }
  addCommon(csv, common, false, false);
  addCommon(dat, common, false, false);
  addCommon(gdp, common, true, true);
  addCommon(hle, common, false, false);
  addCommon(sql, common, false, true);
  dat->add_option("--berater", datev.adviser, "Beraternummer (1001 bis 9999999), nötig")
      ->type_name("N");
  dat->add_option("--mandant", datev.client, "Mandantennummer (1 bis 99999), nötig")
      ->type_name("N");
  dat->add_option("--jahr", datev.year, "Wirtschaftsjahr (eines je Datei), nötig")
      ->type_name("JJJJ");
  dat->add_option("--wj-beginn", datev.yearStart, "Beginn des Wirtschaftsjahres (Vorgabe 0101)")
      ->type_name("MMTT");
  dat->add_option("--skr", datev.chart, "Kontenrahmen 03 oder 04 (Vorgabe 03)")->type_name("03|04");
  dat->add_option("--konten", datev.mapping, "Kontenzuordnung (TOML, siehe: konten)")
      ->type_name("DATEI");
  bool csvCounts = false;
  csv->add_flag("--kassenstuerze", csvCounts,
                "statt der Buchungen die Zählungen der Kassen (Soll, Ist, Differenz)");
  dat->add_flag("--festschreiben", datev.lock, "Buchungen beim Import festschreiben");
  dat->add_flag("--zeige-konten", datev.showAccounts,
                "statt des Stapels zeigen, welches Konto und welche Regel jede Buchung nahm");
  kon->add_option("--skr", kontenChart, "Kontenrahmen 03 oder 04 (Vorgabe 03)")->type_name("03|04");
  kon->add_option("-o", kontenOutput, "Ausgabedatei (Vorgabe: Standardausgabe)")
      ->type_name("DATEI");
  // Common to every format, though the suggestion reads no books.
  std::string kontenDir;
  kon->add_option("-C", kontenDir, "Datenverzeichnis (für den Vorschlag ohne Belang)")
      ->type_name("VERZEICHNIS");

  // CLI11 reports help and version as exceptions derived from ParseError. They must be caught
  // before it, or asking for help would end as an error message. app.exit prints the text and
  // gives the exit code.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    throw ExportError(german(e));
  }

  // These commands and the account suggestion leave before selection(), since they do not use
  // common, which then holds only its defaults.
  if (month->parsed()) return runMonthCommand(*month);
  if (cashBook->parsed()) return runCashBookCommand(*cashBook);
  if (kon->parsed()) {
    const Skr chart = chartOption(kontenChart);
    auto out = openOutput(kontenOutput);
    out->write(Mapping::defaultFile(chart));
    out->commit();
    return 0;
  }

  const Selection sel = selection(common);
  // The DATEV options are checked only for that format; for the others the defaults suffice, as
  // exportBooks hands opt to writeDatev alone.
  const DatevOptions opt = dat->parsed() ? datevOptions(datev, sel) : DatevOptions{};
  if ((gdp->parsed() || sql->parsed()) && common.output.empty())
    throw ExportError(std::string("Das Format ") + (gdp->parsed() ? "gdpdu" : "sqlite") +
                      " braucht -o " + (gdp->parsed() ? "VERZEICHNIS." : "DATEI."));

  exportBooks(
      {csv->parsed(), csvCounts, hle->parsed(), dat->parsed(), gdp->parsed(), sql->parsed()},
      common, sel, opt);
  return 0;
}

}  // namespace

}  // namespace tavo3::exporter

// bad_alloc is derived from std::exception and so must be caught first; its message is a fixed
// text that needs no further string. Each caught exception ends in exit code 2, otherwise run's
// own code is returned.
int main(int argc, char** argv) {
  try {
    return tavo3::exporter::run(argc, argv);
  } catch (const tavo3::exporter::ExportError& e) {
    std::fprintf(stderr, "tavo3-export: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tavo3-export: zu wenig Arbeitsspeicher.\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavo3-export: unerwarteter Fehler (%s).\n", e.what());
  }
  return 2;
}
