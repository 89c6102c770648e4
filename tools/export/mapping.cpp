// The account mapping and its TOML file.
#include "mapping.h"

#include <toml++/toml.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "export_error.h"
#include "text.h"

namespace tavo3::exporter {

namespace {

// Builds the account mapping from fixed defaults per chart and lays a TOML file over them. load()
// starts with defaults(), replaces what the file names and throws through bad() at the first entry
// it does not know, so a misspelt key cannot pass as a silent default. Rates are keyed in tenths
// of a percent on both sides, in load() and in forRate(), so that lookups compare integers and not
// doubles. defaultFile() prints the same defaults in the syntax load() reads. That all accounts
// have one length is not checked while loading but by accountLength().
bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A rate key as the file writes it ("19", "7", "7,5", "7.5") in tenths.
std::optional<std::int64_t> rateKey(std::string key) {
  for (char& c : key)
    if (c == ',') c = '.';
  char* end = nullptr;
  const double v = std::strtod(key.c_str(), &end);
  // Written as a negated range so that "nan", which strtod accepts, is refused too, along with
  // "inf" and negative rates. "7,5" and "7.5" both arrive here as 7.5 and so share one entry.
  if (key.empty() || *end != '\0' || !(v >= 0 && v < 100)) return std::nullopt;
  return rateTenths(v);
}

std::string rateName(std::int64_t tenths) {
  // Undoes the scaling of the map key: 190 goes out as 19.0, 75 as 7.5.
  return rateShort(static_cast<double>(tenths) / 10.0);
}

// Never returns, which the callers rely on: after `if (!t) bad(...)` they use `t` without a
// further test.
[[noreturn]] void bad(const std::filesystem::path& file, const std::string& what) {
  throw ExportError("Kontenzuordnung " + file.string() + ": " + what);
}

// An account: an integer or a text of digits.
std::string account(const toml::node& n, const std::filesystem::path& file,
                    const std::string& where) {
  std::string s;
  // A number with a leading zero has to be quoted, as TOML integers cannot have one. Nodes of
  // other types leave `s` empty and fail the digit test below, as does the sign of a negative
  // integer.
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
  std::string s;
  // An empty text is a valid answer here and means no key. Other node types therefore need a
  // refusal of their own, since an empty `s` would pass the check below.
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

}  // namespace

Mapping Mapping::defaults(Skr chart) {
  Mapping m;
  const bool k03 = chart == Skr::k03;
  m.sources = k03 ? std::array<std::string, 8>{"1000", "1010", "1020", "1200",
                                               "1210", "1220", "1230", "1240"}
                  : std::array<std::string, 8>{"1600", "1610", "1620", "1800",
                                               "1810", "1820", "1830", "1840"};
  m.transit = k03 ? "1360" : "1460";
  const std::string expense = k03 ? "4980" : "6850";
  // The order is revenue account, revenue key, expense account, expense key. The map key is the
  // rate in tenths, so 190 stands for 19 percent.
  m.rates[190] = {k03 ? "8400" : "4400", "", expense, "9"};
  m.rates[70] = {k03 ? "8300" : "4300", "", expense, "8"};
  m.rates[0] = {k03 ? "8100" : "4100", "", expense, ""};
  return m;
}

Mapping Mapping::load(const std::filesystem::path& file, Skr chart) {
  // Starting from the defaults is what lets a file name only its differences.
  Mapping m = defaults(chart);
  std::ifstream in(file, std::ios::binary);
  if (!in) bad(file, "die Datei kann nicht gelesen werden.");
  // The extra parentheses around the first iterator are needed; without them the line would
  // declare a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
        // The key must be a single character, which makes the index below safe to compute: "3"
        // goes to slot 2, and "10" is refused.
        if (q.size() != 1 || q[0] < '1' || q[0] > '8')
          bad(file, "[quellen] kennt nur die Quellen 1 bis 8, nicht " + q + ".");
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
        // Finds the default entry or creates an empty one. For "19" a file may change a single
        // field and keep the rest; "14" becomes 140, has no default and starts with nothing.
        RateAccounts& a = m.rates[*tenths];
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
        // Catches a new rate given only in part. The tax keys may stay empty, the two accounts may
        // not.
        if (a.revenue.empty() || a.expense.empty())
          bad(file, "[steuersaetze.\"" + r + "\"] braucht erloeskonto und aufwandskonto.");
      }
    } else {
      bad(file, "unbekannter Eintrag " + k + ".");
    }
  }
  return m;
}

std::string Mapping::defaultFile(Skr chart) {
  // Reading the values from defaults() keeps the printed suggestion equal to what the export uses
  // without a file.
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
  s += "geldtransit = " + m.transit + "\n\n";
  s += "# Konto je Quelle: 1 bis 3 die Kassen, 4 bis 8 die Bankkonten\n";
  s += "[quellen]\n";
  for (int q = 1; q <= 8; ++q) {
    char line[80];
    // Numbers the bank accounts from 1 again: for chart 03, source 3 gives "3 = 1020  # Kasse 3"
    // and source 4 gives "4 = 1200  # Konto 1".
    std::snprintf(line, sizeof line, "%d = %s  # %s %d\n", q,
                  m.sources[static_cast<std::size_t>(q - 1)].c_str(), q <= 3 ? "Kasse" : "Konto",
                  q <= 3 ? q : q - 3);
    s += line;
  }
  s += "\n# Je Steuersatz in Prozent (wie in den Systemdaten eingestellt):\n";
  s += "# Erlöskonto und BU-Schlüssel für Einnahmen, Aufwandskonto und\n";
  s += "# BU-Schlüssel für Ausgaben. Ein Satz, der hier fehlt und keinen\n";
  s += "# Vorschlag hat (etwa 14), muss ergänzt werden, z. B. als\n";
  s += "# [steuersaetze.\"14\"].\n";
  // The map sorts upwards, so walking it backwards prints 19, 7 and then 0 percent.
  for (auto it = m.rates.rbegin(); it != m.rates.rend(); ++it) {
    s += "\n[steuersaetze.\"" + rateName(it->first) + "\"]\n";
    s += "erloeskonto = " + it->second.revenue + "\n";
    s += "erloes_bu = \"" + it->second.revenueKey + "\"\n";
    s += "aufwandskonto = " + it->second.expense + "\n";
    s += "aufwand_bu = \"" + it->second.expenseKey + "\"\n";
  }
  return s;
}

const RateAccounts* Mapping::forRate(double rate) const {
  // A rate without an entry gives nullptr, which the caller has to handle. The pointer leads into
  // `rates` and holds only as long as this Mapping and that entry exist.
  auto it = rates.find(rateTenths(rate));
  return it == rates.end() ? nullptr : &it->second;
}

int Mapping::accountLength() const {
  // Collects the distinct lengths; tax keys do not count. Default rates count even when the file
  // leaves them out, so a file with 5-digit accounts has to replace the accounts of 19, 7 and 0
  // percent too, or the set is {4, 5} and this throws.
  std::set<std::size_t> lengths;
  for (const auto& a : sources)
    lengths.insert(a.size());
  lengths.insert(transit.size());
  for (const auto& [r, a] : rates) {
    lengths.insert(a.revenue.size());
    lengths.insert(a.expense.size());
  }
  if (lengths.size() != 1)
    throw ExportError("Die Kontenzuordnung mischt Kontonummern verschiedener Länge.");
  return static_cast<int>(*lengths.begin());
}

}  // namespace tavo3::exporter
