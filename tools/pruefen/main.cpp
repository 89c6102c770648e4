// tavo3-pruefen [VERZEICHNIS]: checks the books in a directory against their
// change journal. Exit status 0: everything holds; 1: findings; 2: the books
// could not be checked. Changes no file.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pruefen/checker.h"
#include "pruefen/output.h"

namespace {

constexpr int kFindings = 1, kNotChecked = 2;

// Hands back the status, so that main can print and leave in one return. The line goes to stderr,
// which keeps stdout to the report for a program that reads it.
int fail(const std::string& line) {
  std::fprintf(stderr, "tavo3-pruefen: %s\n", line.c_str());
  return kNotChecked;
}

// The help in German: the command-line library's own labels replaced.
class GermanFormatter : public CLI::Formatter {
 public:
  GermanFormatter() {
    label("Usage", "Aufruf");
    label("OPTIONS", "OPTIONEN");
    label("Options", "Optionen");
    label("Positionals", "Angaben");
  }
};

// A usage error in German: the library's messages are English.
std::string usageError(const CLI::ParseError& e) {
  // The library puts the option's name before the first colon. Without a colon, find gives npos
  // and option holds the whole message. For unexpected arguments the part after the colon is kept
  // instead, with its leading blank: "unbekannte Angabe: --foo".
  const std::string what = e.what();
  const std::string option = what.substr(0, what.find(':'));
  if (dynamic_cast<const CLI::ExtrasError*>(&e))
    return "unbekannte Angabe:" + what.substr(what.find(':') + 1);
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
    return "die Option " + option + " braucht einen Wert";
  if (dynamic_cast<const CLI::ValidationError*>(&e) ||
      dynamic_cast<const CLI::ConversionError*>(&e))
    return "ungültiger Wert für " + option;
  return "ungültiger Aufruf";
}

// NR=PRUEFWERT: a number and 64 hex digits.
std::optional<std::pair<std::uint64_t, std::string>> anchorOf(const std::string& s) {
  const auto eq = s.find('=');
  // At most 19 digits before the '=': the largest such number, 10^19 - 1, still fits into 64 bits,
  // so the loop below cannot overflow. "42=" with 64 digits has size 67 and eq 2, and 67 - 2 - 1 =
  // 64 passes. npos is ruled out first, as the subtraction needs a real position.
  if (eq == std::string::npos || eq == 0 || eq > 19 || s.size() - eq - 1 != 64) return std::nullopt;
  std::uint64_t nr = 0;
  for (std::size_t i = 0; i < eq; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    nr = nr * 10 + static_cast<std::uint64_t>(s[i] - '0');
  }
  for (std::size_t i = eq + 1; i < s.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
  std::string hash = s.substr(eq + 1);
  // Lower case throughout, so a value noted in capitals yields the same string as one in small
  // letters.
  for (char& c : hash)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::pair{nr, hash};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavo3::pruefen;
  CLI::App app{"Prüft die Bücher von tavo3 (EA.DBF) gegen ihr Änderungsprotokoll EAPROT.LOG.",
               "tavo3-pruefen"};
  app.formatter(std::make_shared<GermanFormatter>());
  // Has to come before the options are added: they take over these defaults when they are created.
  app.option_defaults()->group("Optionen");
  app.set_help_flag("-h,--help", "diese Hilfe zeigen");
  app.set_version_flag("--version", "tavo3-pruefen " TAVO3_VERSION "\n" TAVO3_LICENCE,
                       "Version und Lizenz zeigen");
  Options options;
  bool asJson = false, anchorOnly = false;
  std::vector<std::string> opening;
  std::vector<std::string> anchorChecks;
  app.add_option("VERZEICHNIS", options.directory,
                 "Verzeichnis mit EA.DBF und EAPROT.LOG (Vorgabe: das aktuelle)")
      ->type_name("");
  app.add_flag("--json", asJson, "Bericht als JSON für Programme");
  // Each option takes exactly one value, so a directory after it stays the
  // directory; a repeated option adds a value.
  app.add_option("--anfangsbestand", opening,
                 "Anfangsbestand einer Kasse, QUELLE=BETRAG (z. B. 1=250,00); mehrfach möglich")
      ->type_name("QUELLE=BETRAG")
      ->allow_extra_args(false);
  // Optional, so that a period not given differs from a given 0 and leaves the default in
  // options.cash alone.
  std::optional<int> bothDays, cashDays, accountDays;
  // The empty description keeps the validator's English label out of the help; the check itself
  // stays.
  app.add_option("--frist", bothDays, "setzt --frist-kasse und --frist-konto zugleich")
      ->check(CLI::NonNegativeNumber.description(""))
      ->type_name("TAGE");
  app.add_option("--frist-kasse", cashDays,
                 "Tage, innerhalb derer eine Kassenbuchung erfasst sein muss (Vorgabe 1: täglich)")
      ->check(CLI::NonNegativeNumber.description(""))
      ->type_name("TAGE");
  app.add_option("--frist-konto", accountDays,
                 "Tage, innerhalb derer eine Kontobuchung erfasst sein muss und eine interne "
                 "Umbuchung ihre Gegenbuchung hat (Vorgabe 10)")
      ->check(CLI::NonNegativeNumber.description(""))
      ->type_name("TAGE");
  app.add_flag("--alle", options.listAll,
               "auch die Übernahmen des ersten Starts und die Starts und Enden einzeln aufführen");
  app.add_flag("--anker", anchorOnly,
               "nur den Prüfwert des letzten Eintrags mit Nummer und Zeit ausgeben (zum Notieren)");
  app.add_option("--anker-pruefen", anchorChecks,
                 "notierten Anker prüfen: NR=PRUEFWERT (der Eintrag NR muss ihn noch tragen) "
                 "oder eine Datei mit einem NR=PRUEFWERT je Zeile (# für Bemerkungen, etwa "
                 "anker.txt eines Exports); mehrfach möglich")
      ->type_name("NR=PRUEFWERT|DATEI")
      ->allow_extra_args(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return fail(usageError(e) + " (Hilfe mit --help)");
  }

  // The common value first, then the single ones over it, whatever their order on the command
  // line: --frist-kasse 3 --frist 5 gives 3 days for cash and 5 for accounts.
  if (bothDays) options.cash.graceDaysCash = options.cash.graceDaysAccount = *bothDays;
  if (cashDays) options.cash.graceDaysCash = *cashDays;
  if (accountDays) options.cash.graceDaysAccount = *accountDays;

  for (const std::string& o : opening) {
    // Without a '=' both parts stay empty, and the size test below turns the argument away.
    const auto eq = o.find('=');
    const std::string source = eq == std::string::npos ? "" : o.substr(0, eq);
    std::string amount = eq == std::string::npos ? "" : o.substr(eq + 1);
    // A decimal comma becomes a point before cents() reads the amount: "250,00" is passed as
    // "250.00".
    for (char& c : amount)
      if (c == ',') c = '.';
    const auto value = cents(amount);
    if (source.size() != 1 || source[0] < '1' || source[0] > '3' || !value)
      return fail("--anfangsbestand erwartet QUELLE=BETRAG mit QUELLE 1 bis 3, nicht \"" + o +
                  "\"");
    // Sources 1 to 3 become indexes 0 to 2. If a source is given twice, the later amount stands.
    // The flag records that a balance was named, even one of 0.
    options.cash.openingCents[static_cast<std::size_t>(source[0] - '1')] = *value;
    options.cash.openingGiven[static_cast<std::size_t>(source[0] - '1')] = true;
  }
  // Each argument is tried as an anchor first and only then as a file. One that holds a '=' but is
  // no valid anchor is refused, so a mistyped anchor is not taken for a file name; a file with '='
  // in its name cannot be used.
  for (const std::string& a : anchorChecks) {
    if (const auto noted = anchorOf(a)) {
      options.anchorChecks.push_back(*noted);
      continue;
    }
    std::ifstream in(a);
    if (a.find('=') != std::string::npos || !in)
      return fail("--anker-pruefen erwartet NR=PRUEFWERT oder eine lesbare Datei, nicht \"" + a +
                  "\"");
    std::size_t lineNo = 0, found = 0;
    for (std::string line; std::getline(in, line);) {
      // Counted before blank lines and remarks are skipped, so the number in the message is the
      // line's place in the file.
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      const auto noted = anchorOf(line);
      if (!noted)
        return fail("in " + a + " ist Zeile " + std::to_string(lineNo) +
                    " kein Anker NR=PRUEFWERT: \"" + line + "\"");
      options.anchorChecks.push_back(*noted);
      ++found;
    }
    // getline stops at a read error just as at the end of the file. Asked before the count, so
    // that a failed read is not reported as a file without anchors.
    if (in.bad()) return fail(a + " lässt sich nicht lesen");
    // A file of remarks alone would otherwise add nothing to check and pass unnoticed.
    if (found == 0) return fail("in " + a + " steht kein Anker NR=PRUEFWERT");
  }

  try {
    const Report r = check(options);
    if (!r.error.empty()) return fail(r.error);
    const std::string out = anchorOnly ? (asJson ? anchorJson(r) : anchorText(r))
                                       : (asJson ? reportJson(r) : reportText(r));
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Output is buffered, so a full disk may show only here. Without this test a report cut short
    // could still end with status 0.
    if (std::fflush(stdout) != 0) return fail("der Bericht ließ sich nicht ausgeben");
    // The full check has run here too, but with --anker only a broken chain gives status 1; other
    // findings do not change it.
    if (anchorOnly) return r.chainHolds ? 0 : kFindings;
    return r.findings.empty() ? 0 : kFindings;
  } catch (const std::exception& e) {
    return fail(std::string("Prüfung abgebrochen: ") + e.what());
  }
}
