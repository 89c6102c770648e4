// tavo3-pruefen [VERZEICHNIS]: checks the books in a directory against their
// change journal. Exit status 0: everything holds; 1: findings; 2: the books
// could not be checked. Changes no file.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "pruefen/checker.h"
#include "pruefen/output.h"

namespace {

constexpr int kFindings = 1, kNotChecked = 2;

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

}  // namespace

int main(int argc, char** argv) {
  using namespace tavo3::pruefen;
  CLI::App app{"Prüft die Bücher von tavo3 (EA.DBF) gegen ihr Änderungsprotokoll EAPROT.LOG.",
               "tavo3-pruefen"};
  app.formatter(std::make_shared<GermanFormatter>());
  app.option_defaults()->group("Optionen");
  app.set_help_flag("-h,--help", "diese Hilfe zeigen");
  app.set_version_flag("--version", "tavo3-pruefen " TAVO3_VERSION "\n" TAVO3_LICENCE,
                       "Version und Lizenz zeigen");
  Options options;
  bool asJson = false, anchorOnly = false;
  std::vector<std::string> opening;
  std::string anchorCheck;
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
  std::optional<int> bothDays, cashDays, accountDays;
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
  app.add_option("--anker-pruefen", anchorCheck,
                 "notierten Anker prüfen: NR=PRUEFWERT (der Eintrag NR muss ihn noch tragen)")
      ->type_name("NR=PRUEFWERT");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return fail(usageError(e) + " (Hilfe mit --help)");
  }

  if (bothDays) options.cash.graceDaysCash = options.cash.graceDaysAccount = *bothDays;
  if (cashDays) options.cash.graceDaysCash = *cashDays;
  if (accountDays) options.cash.graceDaysAccount = *accountDays;

  for (const std::string& o : opening) {
    const auto eq = o.find('=');
    const std::string source = eq == std::string::npos ? "" : o.substr(0, eq);
    std::string amount = eq == std::string::npos ? "" : o.substr(eq + 1);
    for (char& c : amount)
      if (c == ',') c = '.';
    const auto value = cents(amount);
    if (source.size() != 1 || source[0] < '1' || source[0] > '3' || !value)
      return fail("--anfangsbestand erwartet QUELLE=BETRAG mit QUELLE 1 bis 3, nicht \"" + o +
                  "\"");
    options.cash.openingCents[static_cast<std::size_t>(source[0] - '1')] = *value;
    options.cash.openingGiven[static_cast<std::size_t>(source[0] - '1')] = true;
  }
  if (!anchorCheck.empty()) {
    const auto eq = anchorCheck.find('=');
    try {
      if (eq == std::string::npos) throw std::invalid_argument("=");
      options.anchorCheck = {std::stoull(anchorCheck.substr(0, eq)), anchorCheck.substr(eq + 1)};
    } catch (const std::exception&) {
      return fail("--anker-pruefen erwartet NR=PRUEFWERT, nicht \"" + anchorCheck + "\"");
    }
  }

  try {
    const Report r = check(options);
    if (!r.error.empty()) return fail(r.error);
    const std::string out = anchorOnly ? (asJson ? anchorJson(r) : anchorText(r))
                                       : (asJson ? reportJson(r) : reportText(r));
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0) return fail("der Bericht ließ sich nicht ausgeben");
    if (anchorOnly) return r.chainHolds ? 0 : kFindings;
    return r.findings.empty() ? 0 : kFindings;
  } catch (const std::exception& e) {
    return fail(std::string("Prüfung abgebrochen: ") + e.what());
  }
}
