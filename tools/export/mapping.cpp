// The account mapping and its TOML file.
#include "mapping.h"

#include <toml++/toml.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "books/booking.h"
#include "export_error.h"
#include "text.h"

namespace tavo3::exporter {

namespace {

// Decides which accounts a booking goes to, from a built-in suggestion that a TOML file can
// change. Mapping::load starts with defaults and lays the file's values over them, with the file's
// own text rules put in front of the suggested ones. Lookups then go through ruleFor, by booking
// text, and forRate, by tax rate and day; both return null when nothing fits. Rates are kept as
// whole tenths of a percent, and rule texts in upper-case UTF-8, so that both compare exactly.
// What the file gets wrong ends as an ExportError naming the file, and defaultFile writes the
// suggestion in the form load reads.
bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A rate key as the file writes it ("19", "7", "7,5", "7.5") in tenths.
std::optional<std::int64_t> rateKey(std::string key) {
  // The comma is turned into a dot for strtod, so "7,5" and "7.5" both give 75.
  for (char& c : key)
    if (c == ',') c = '.';
  char* end = nullptr;
  const double v = std::strtod(key.c_str(), &end);
  // The range is written as a negated condition so that a NaN, which strtod reads from "nan", is
  // refused too: every comparison with it is false. Trailing characters, as in "19 %", are refused
  // by the test of end.
  if (key.empty() || *end != '\0' || !(v >= 0 && v < 100)) return std::nullopt;
  return rateTenths(v);
}

// The way back from rateKey: 190 becomes 19.0 and then the short text used as the key of a rate's
// section.
std::string rateName(std::int64_t tenths) {
  return rateShort(static_cast<double>(tenths) / 10.0);
}

// Being noreturn, it lets callers test a pointer, call bad and use the pointer on the next line
// without an else.
[[noreturn]] void bad(const std::filesystem::path& file, const std::string& what) {
  throw ExportError("Kontenzuordnung " + file.string() + ": " + what);
}

// An account: an integer or a text of digits.
std::string account(const toml::node& n, const std::filesystem::path& file,
                    const std::string& where) {
  // A node of another type leaves s empty, which allDigits refuses, and a negative integer fails
  // on its minus sign. TOML integers may not begin with a zero, so an account that does must be
  // written as a text.
  std::string s;
  if (auto i = n.as_integer())
    s = std::to_string(i->get());
  else if (auto t = n.as_string())
    s = t->get();
  if (!allDigits(s) || s.size() < 4 || s.size() > 8)
    bad(file, where + " muss eine Kontonummer mit 4 bis 8 Ziffern sein.");
  return s;
}

std::string taxKey(const toml::node& n, const std::filesystem::path& file,
                   const std::string& where) {
  // Here the empty text is valid and means no key. A node of the wrong type must therefore be
  // refused at once, or it would pass as "no key". A plain integer is accepted as well: 9 becomes
  // "9".
  std::string s;
  if (auto i = n.as_integer())
    s = std::to_string(i->get());
  else if (auto t = n.as_string())
    s = t->get();
  else
    bad(file, where + " muss ein BU-Schlüssel in Anführungszeichen sein.");
  if (!s.empty() && (!allDigits(s) || s.size() > 4))
    bad(file, where + " muss leer sein oder aus 1 bis 4 Ziffern bestehen.");
  return s;
}

// onlyWhenInForce is left out on purpose: load uses this comparison to decide that very flag.
bool sameAccounts(const RateAccounts& a, const RateAccounts& b) {
  return a.revenue == b.revenue && a.revenueKey == b.revenueKey && a.expense == b.expense &&
         a.expenseKey == b.expenseKey;
}

// Upper case for comparing texts: ASCII and the German umlauts.
std::string upper(std::string_view utf8text) {
  std::string s(utf8text);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') {
      s[i] = static_cast<char>(c - 'a' + 'A');
    } else if (c == 0xC3 && i + 1 < s.size()) {
      // In UTF-8 the small umlauts are 0xC3 followed by A4, B6 or BC, and the capitals lie 0x20
      // lower: ä, C3 A4, becomes Ä, C3 84. Other letters after 0xC3, such as ß, stay as they are.
      // The second byte is skipped, and the length of the text does not change.
      const unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d == 0xA4 || d == 0xB6 || d == 0xBC) s[i + 1] = static_cast<char>(d - 0x20);
      ++i;
    }
  }
  return s;
}

// Removes blanks only, not tabs or line ends. The result is a view into the argument and must not
// outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

// n counts from 1 and serves the messages as well as the rule's origin. The entries of the table
// may come in any order, so what was found is noted in flags and judged after the loop.
TextRule textRule(const toml::node& item, const std::filesystem::path& file, std::size_t n) {
  const std::string where = "regeln[" + std::to_string(n) + "]";
  const toml::table* t = item.as_table();
  if (!t) bad(file, where + " muss eine Tabelle sein ([[regeln]]).");
  TextRule rule;
  rule.origin = "Regel " + std::to_string(n) + " der Kontenzuordnung";
  bool haveText = false, haveAccount = false;
  for (auto&& [fk, fv] : *t) {
    const std::string f(fk.str());
    if (f == "text" || f == "beginnt_mit") {
      const auto* v = fv.as_string();
      // haveText refuses a second text, so text and beginnt_mit exclude each other. A text of
      // blanks alone is refused too; as a beginning it would match every booking.
      if (!v || trimmed(v->get()).empty() || haveText)
        bad(file, where + " braucht genau einen Text: text = \"…\" oder beginnt_mit = \"…\".");
      // Stored trimmed and in upper case, because ruleFor brings the booking text into the same
      // form and matches then compares byte for byte.
      rule.text = upper(trimmed(v->get()));
      rule.prefix = f == "beginnt_mit";
      haveText = true;
    } else if (f == "konto") {
      rule.account = account(fv, file, where + ".konto");
      haveAccount = true;
    } else if (f == "bu") {
      rule.key = taxKey(fv, file, where + ".bu");
    } else if (f == "nur") {
      const auto* v = fv.as_string();
      // A value that is not a text becomes the empty string and so falls through to the message
      // below.
      const std::string d = v ? v->get() : "";
      if (d == "einnahmen")
        rule.direction = TextRule::Direction::Income;
      else if (d == "ausgaben")
        rule.direction = TextRule::Direction::Expense;
      else
        bad(file, where + ".nur muss \"einnahmen\" oder \"ausgaben\" sein.");
    } else {
      bad(file, "unbekannter Eintrag " + where + "." + f + ".");
    }
  }
  if (!haveText || !haveAccount)
    bad(file, where + " braucht einen Text (text oder beginnt_mit) und ein konto.");
  return rule;
}

}  // namespace

// upperText must already be trimmed and in upper case, as ruleFor hands it over. A rule for the
// beginning MIETE takes "MIETE MAI", a rule for the whole text does not. substr stops at the end
// of a shorter text, which then simply compares unequal.
bool TextRule::matches(std::string_view upperText, bool income) const {
  if (direction == Direction::Income && !income) return false;
  if (direction == Direction::Expense && income) return false;
  return prefix ? upperText.substr(0, text.size()) == text : upperText == text;
}

// Gives the regular and the reduced rate in tenths of a percent.
GermanRates germanRatesAt(Date day) {
  const Date from2007 = *Date::fromYmd(2007, 1, 1);
  const Date cutFrom = *Date::fromYmd(2020, 7, 1), cutTo = *Date::fromYmd(2020, 12, 31);
  // Both ends belong to the period, and it is tested before the general cases because its days
  // also lie after 2007. 30.06.2020 gives 190 and 70, 31.12.2020 gives 160 and 50, 01.01.2021
  // again 190 and 70.
  if (!(day < cutFrom) && !(cutTo < day)) return {160, 50};
  if (day < from2007) return {160, 70};
  return {190, 70};
}

Mapping Mapping::defaults(Skr chart) {
  Mapping m;
  const bool k03 = chart == Skr::k03;
  m.sources = k03 ? std::array<std::string, 8>{"1000", "1010", "1020", "1200",
                                               "1210", "1220", "1230", "1240"}
                  : std::array<std::string, 8>{"1600", "1610", "1620", "1800",
                                               "1810", "1820", "1830", "1840"};
  m.transit = k03 ? "1360" : "1460";
  const std::string expense = k03 ? "4980" : "6850";
  // The automatic revenue accounts and the input-tax keys compute the rate
  // in force at the booking's date: 19 % or 16 %, 7 % or 5 %.
  const RateAccounts regular{k03 ? "8400" : "4400", "", expense, "9", true};
  const RateAccounts reduced{k03 ? "8300" : "4300", "", expense, "8", true};
  // Two rates share one set of accounts, since the account itself follows the date. forRate uses
  // the flag to let only the rate of the booking's day through to it.
  m.rates[190] = regular;
  m.rates[160] = regular;
  m.rates[70] = reduced;
  m.rates[50] = reduced;
  // The flag must be false here: 0 is never one of the two rates in force, so with true no booking
  // at 0 % would find its accounts.
  m.rates[0] = {k03 ? "8100" : "4100", "", expense, "", false};
  using D = TextRule::Direction;
  // All four demand the whole text. KASSENDIFFERENZ stands twice, once for each direction, and the
  // two never match the same booking.
  m.rules = {
      {"PRIVATENTNAHME", false, D::Both, k03 ? "1800" : "2100", "", "Vorschlag"},
      {"PRIVATEINLAGE", false, D::Both, k03 ? "1890" : "2180", "", "Vorschlag"},
      {"KASSENDIFFERENZ", false, D::Expense, k03 ? "4900" : "6300", "", "Vorschlag"},
      {"KASSENDIFFERENZ", false, D::Income, k03 ? "2700" : "4830", "", "Vorschlag"},
  };
  return m;
}

Mapping Mapping::load(const std::filesystem::path& file, Skr chart) {
  // Starting from the suggestion means the file need only name what differs. Sources and rates it
  // leaves out keep their suggested accounts.
  Mapping m = defaults(chart);
  std::ifstream in(file, std::ios::binary);
  if (!in) bad(file, "die Datei kann nicht gelesen werden.");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<TextRule> fileRules;
  // Only noted during the loop and applied after it, so the place of vorschlagsregeln in the file
  // does not matter.
  bool suggestedRules = true;
  toml::table doc;
  try {
    doc = toml::parse(text, file.string());
  } catch (const toml::parse_error& e) {
    bad(file, "kein gültiges TOML in Zeile " + std::to_string(e.source().begin.line) + ".");
  }
  for (auto&& [key, node] : doc) {
    const std::string k(key.str());
    if (k == "geldtransit") {
      m.transit = account(node, file, "geldtransit");
    } else if (k == "quellen") {
      const toml::table* t = node.as_table();
      if (!t) bad(file, "[quellen] muss eine Tabelle sein.");
      for (auto&& [qk, qv] : *t) {
        const std::string q(qk.str());
        if (q.size() != 1 || q[0] < '1' || q[0] > '8')
          bad(file, "[quellen] kennt nur die Quellen 1 bis 8, nicht " + q + ".");
        // The key is one character from 1 to 8, so its distance from '1' is the index: source 4
        // goes to element 3.
        m.sources[static_cast<std::size_t>(q[0] - '1')] = account(qv, file, "quellen." + q);
      }
    } else if (k == "steuersaetze") {
      const toml::table* t = node.as_table();
      if (!t) bad(file, "[steuersaetze] muss eine Tabelle sein.");
      for (auto&& [rk, rv] : *t) {
        const std::string r(rk.str());
        const auto tenths = rateKey(r);
        const toml::table* rt = rv.as_table();
        if (!tenths || !rt)
          bad(file,
              "[steuersaetze.\"" + r + "\"] muss ein Satz in Prozent mit einer Tabelle sein.");
        // A rate the suggestion lacks, such as "14" with the key 140, gets a new entry with empty
        // accounts. That is why both accounts are demanded after the loop.
        RateAccounts& a = m.rates[*tenths];
        // A copy and not a reference, because a is overwritten below and the old values are needed
        // for the comparison.
        const RateAccounts suggested = a;
        const std::string where = "steuersaetze.\"" + r + "\".";
        for (auto&& [fk, fv] : *rt) {
          const std::string f(fk.str());
          if (f == "erloeskonto")
            a.revenue = account(fv, file, where + f);
          else if (f == "erloes_bu")
            a.revenueKey = taxKey(fv, file, where + f);
          else if (f == "aufwandskonto")
            a.expense = account(fv, file, where + f);
          else if (f == "aufwand_bu")
            a.expenseKey = taxKey(fv, file, where + f);
          else
            bad(file, "unbekannter Eintrag " + where + f + ".");
        }
        if (a.revenue.empty() || a.expense.empty())
          bad(file, "[steuersaetze.\"" + r + "\"] braucht erloeskonto und aufwandskonto.");
        // An entry that merely repeats the suggestion keeps its tie to the rates in force. Once
        // one of the four values differs, as with another erloeskonto for "19", the entry applies
        // on every day.
        a.onlyWhenInForce = suggested.onlyWhenInForce && sameAccounts(a, suggested);
      }
    } else if (k == "regeln") {
      const toml::array* list = node.as_array();
      if (!list) bad(file, "regeln muss eine Liste von [[regeln]] sein.");
      std::size_t n = 0;
      for (const toml::node& item : *list)
        fileRules.push_back(textRule(item, file, ++n));
    } else if (k == "vorschlagsregeln") {
      const auto* flag = node.as_boolean();
      if (!flag) bad(file, "vorschlagsregeln muss true oder false sein.");
      suggestedRules = flag->get();
    } else if (k == "ustva") {
      // The VAT return's settings; ReturnSettings reads and checks them.
    } else {
      // Unknown keys are errors, because a misspelt one would otherwise leave the suggestion in
      // force unnoticed.
      bad(file, "unbekannter Eintrag " + k + ".");
    }
  }
  // Clearing must come before the insertion, or it would take the file's own rules with it. These
  // go to the front in file order, because ruleFor takes the first match and they must win over
  // the suggested ones.
  if (!suggestedRules) m.rules.clear();
  m.rules.insert(m.rules.begin(), fileRules.begin(), fileRules.end());
  return m;
}

// Accounts and rates are taken from defaults, so the written file follows a change made there. The
// sections repeat the suggested values unchanged, and load then leaves their tie to the rates in
// force as it is.
std::string Mapping::defaultFile(Skr chart) {
  const Mapping m = defaults(chart);
  const std::string skr = chart == Skr::k03 ? "03" : "04";
  std::string s;
  s += "# Kontenzuordnung für tavo3-export datev, Vorschlag nach SKR " + skr + ".\n";
  s += "# Nach Absprache mit der Steuerberatung anpassen und mit\n";
  s += "#   tavo3-export datev --skr " + skr + " --konten DIESE-DATEI ...\n";
  s += "# angeben. Was hier fehlt, nimmt das Programm aus dem Vorschlag.\n";
  s += "# Konten sind Zahlen mit 4 bis 8 Ziffern (alle gleich lang);\n";
  s += "# BU-Schlüssel stehen in Anführungszeichen, \"\" heißt: keiner.\n\n";
  s += "# Gegenkonto der internen Bewegungen (Text beginnt mit INTERN)\n";
  // Top-level keys must be written before the first [section], because TOML would count them to
  // that section: after [quellen], load would refuse geldtransit as an unknown source. The
  // accounts may stand without quotes since none of the suggested ones begins with a zero.
  s += "geldtransit = " + m.transit + "\n\n";
  s += "# Die vorgeschlagenen Regeln nach Buchungstext (siehe [[regeln]] am\n";
  s += "# Ende) gelten nach den eigenen; false schaltet sie ab.\n";
  s += "vorschlagsregeln = true\n\n";
  s += "# Konto je Quelle: 1 bis 3 die Kassen, 4 bis 8 die Bankkonten\n";
  s += "[quellen]\n";
  for (int q = kSources.first; q <= kSources.last; ++q) {
    char line[80];
    std::snprintf(line, sizeof line, "%d = %s  # %s %d\n", q,
                  m.sources[static_cast<std::size_t>(q - 1)].c_str(),
                  kCashRegisters.contains(q) ? "Kasse" : "Konto",
                  kCashRegisters.contains(q) ? q : q - kCashRegisters.last);
    s += line;
  }
  s += "\n# Je Steuersatz in Prozent (der Satz, zu dem gebucht wurde):\n";
  s += "# Erlöskonto und BU-Schlüssel für Einnahmen, Aufwandskonto und\n";
  s += "# BU-Schlüssel für Ausgaben. Die vorgeschlagenen Automatikkonten und\n";
  s += "# Schlüssel rechnen mit dem deutschen Satz am Buchungstag (16 % und\n";
  s += "# 7 % bis 2006, 19 % und 7 % ab 2007, 16 % und 5 % vom 1.7. bis\n";
  s += "# 31.12.2020); so eingetragen nehmen sie nur Buchungen zu diesem Satz.\n";
  s += "# Ein Satz, der hier fehlt oder anders lautet (etwa 14), muss mit\n";
  s += "# eigenen Konten ergänzt werden, z. B. als [steuersaetze.\"14\"];\n";
  s += "# ein so geänderter Eintrag gilt an jedem Tag.\n";
  // Runs backwards through the rates, so the file starts with 19 % and ends with 0 %.
  for (auto it = m.rates.rbegin(); it != m.rates.rend(); ++it) {
    s += "\n[steuersaetze.\"" + rateName(it->first) + "\"]\n";
    s += "erloeskonto = " + it->second.revenue + "\n";
    s += "erloes_bu = \"" + it->second.revenueKey + "\"\n";
    s += "aufwandskonto = " + it->second.expense + "\n";
    s += "aufwand_bu = \"" + it->second.expenseKey + "\"\n";
  }
  const bool k03 = chart == Skr::k03;
  s += "\n# Regeln nach Buchungstext: die erste passende nimmt die Buchung, vor\n";
  s += "# den Konten je Steuersatz. text = \"…\" verlangt den ganzen Text,\n";
  s += "# beginnt_mit = \"…\" seinen Anfang (Groß- und Kleinschreibung gleich);\n";
  s += "# nur = \"einnahmen\" oder \"ausgaben\" beschränkt die Regel; bu ist der\n";
  s += "# BU-Schlüssel (\"\" heißt: keiner). Welche Regel jede Buchung nahm,\n";
  s += "# zeigt: tavo3-export datev --zeige-konten ...\n#\n";
  s += "# Ohne eigenen Eintrag gelten diese Vorschläge:\n";
  // The suggested rules are written only as a comment. vorschlagsregeln = true already brings them
  // in, and as real entries they would stand in the list twice.
  for (const TextRule& r : m.rules) {
    s += "#   " + r.text + " -> " + r.account;
    if (r.direction == TextRule::Direction::Income) s += " (Einnahmen)";
    if (r.direction == TextRule::Direction::Expense) s += " (Ausgaben)";
    s += "\n";
  }
  s += "# Die Kassendifferenz bucht ohne Steuerschlüssel; wie sie zu buchen\n";
  s += "# ist, entscheidet die Steuerberatung.\n#\n";
  s += "# Beispiele (zum Gebrauch das # am Zeilenanfang entfernen):\n";
  // Each example is commented out line by line, so it has no effect until the user removes the
  // marks. They stand at the end because keys written after a [[regeln]] heading belong to that
  // rule.
  const auto example = [&](const char* what, const char* text, const char* konto, const char* bu) {
    s += "#\n# " + std::string(what) + "\n# [[regeln]]\n# beginnt_mit = \"" + text +
         "\"\n# nur = \"ausgaben\"\n# konto = " + konto + "\n# bu = \"" + bu + "\"\n";
  };
  example("Wareneingang 19 % (Automatikkonto)", "WARENEINKAUF", k03 ? "3400" : "5400", "");
  example("Miete", "MIETE", k03 ? "4210" : "6310", "9");
  example("Versicherungen (ohne Vorsteuer)", "VERSICHERUNG", k03 ? "4360" : "6400", "");
  example("Kontoführung und Bankgebühren", "KONTOFÜHRUNG", k03 ? "4970" : "6855", "");
  return s;
}

// Null means that there are no accounts for this rate on this day. For 19 % on 01.08.2020 the
// entry 190 exists, but the rates in force are 160 and 50, so the suggested entry is refused; an
// entry changed by the file would be returned. The pointer leads into rates and holds only while
// the mapping stays unchanged.
const RateAccounts* Mapping::forRate(double rate, Date day) const {
  const std::int64_t tenths = rateTenths(rate);
  auto it = rates.find(tenths);
  if (it == rates.end()) return nullptr;
  if (it->second.onlyWhenInForce) {
    const GermanRates german = germanRatesAt(day);
    if (tenths != german.regular && tenths != german.reduced) return nullptr;
  }
  return &it->second;
}

const TextRule* Mapping::ruleFor(std::string_view cp437text, bool income) const {
  if (rules.empty()) return nullptr;
  // The conversion to UTF-8 must come first, because upper knows the umlauts only in that form.
  // upper returns a string of its own, so nothing here still points at the converted text
  // afterwards.
  const std::string text = upper(trimmed(utf8(cp437text)));
  for (const TextRule& r : rules)
    if (r.matches(text, income)) return &r;
  return nullptr;
}

// Collects the lengths of all accounts in a set, which must end up with one element. The
// suggestion counts too: a file that sets a single account to five digits mixes 4 and 5 and is
// refused. To change the length it has to replace every source, every suggested rate and
// geldtransit, and switch the suggested rules off.
int Mapping::accountLength() const {
  std::set<std::size_t> lengths;
  for (const auto& a : sources)
    lengths.insert(a.size());
  lengths.insert(transit.size());
  for (const auto& [r, a] : rates) {
    lengths.insert(a.revenue.size());
    lengths.insert(a.expense.size());
  }
  for (const TextRule& r : rules)
    lengths.insert(r.account.size());
  if (lengths.size() != 1)
    throw ExportError("Die Kontenzuordnung mischt Kontonummern verschiedener Länge.");
  return static_cast<int>(*lengths.begin());
}

}  // namespace tavo3::exporter
