// The return's boxes. The form takes the bases of 19 % and 7 % in whole
// euros and computes their tax itself, so the balance due is computed from
// those and may differ by cents from the VAT the bookings carry; both are
// given.
#include "ustva.h"

#include <toml++/toml.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "base/utf8.h"
#include "export_error.h"
#include "text.h"

namespace tavo3::exporter {

namespace {

// Rates are whole tenths of a percent, so 19 % is 190 and 7 % is 70, and kennzahlen() can compare
// them exactly. A rate such as 55 (5,5 %) matches neither and goes to boxes 35 and 36.
constexpr std::int64_t k19 = 190, k7 = 70;

struct ZeroBox {
  const char* box;
  const char* label;
};
constexpr ZeroBox kZeroBoxes[] = {
    {"41", "innergemeinschaftliche Lieferungen an Abnehmer mit USt-IdNr."},
    {"43", "weitere steuerfreie Umsätze mit Vorsteuerabzug (z. B. Ausfuhrlieferungen)"},
    {"45", "nicht steuerbare Umsätze (Leistungsort nicht im Inland)"},
    {"48", "steuerfreie Umsätze ohne Vorsteuerabzug (§ 4 Nr. 8 ff. UStG)"},
};

// Doubles as the check for allowed boxes: an empty result means the box is not in kZeroBoxes, and
// ReturnSettings::load rejects such a value. A box added to the table is thereby accepted in the
// mapping file too.
const char* zeroBoxLabel(const std::string& box) {
  for (const auto& z : kZeroBoxes)
    if (box == z.box) return z.label;
  return "";
}

std::string jsonString(const std::string& s) {
  std::string o = "\"";
  // The unsigned type matters: as a signed char, the bytes of an umlaut would be negative, pass
  // the test for control characters and be escaped. As it is, UTF-8 bytes from 0x80 up are copied
  // unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

// JSON numbers need a decimal point and no grouping, so -119000 becomes -1190.00; germanCents
// would give -1.190,00.
std::string pointCents(std::int64_t cents) {
  return amount(cents, '.');
}

}  // namespace

// A mapping file without [ustva] is valid and leaves the box empty. Inside [ustva] an unknown key
// is an error, so a misspelt entry is reported instead of silently ignored; other tables are not
// looked at.
ReturnSettings ReturnSettings::load(const std::filesystem::path& file) {
  auto bad = [&](const std::string& why) {
    throw ExportError("Die Kontenzuordnung " + file.string() + " ist fehlerhaft: " + why);
  };
  std::ifstream in(file, std::ios::binary);
  if (!in) bad("die Datei kann nicht gelesen werden.");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  toml::table doc;
  try {
    doc = toml::parse(text, file.string());
  } catch (const toml::parse_error& e) {
    bad("kein gültiges TOML in Zeile " + std::to_string(e.source().begin.line) + ".");
  }
  ReturnSettings s;
  const toml::node* ustva = doc.get("ustva");
  if (!ustva) return s;
  const toml::table* t = ustva->as_table();
  if (!t) bad("[ustva] muss eine Tabelle sein.");
  for (auto&& [key, node] : *t) {
    const std::string k(key.str());
    if (k != "null_prozent") bad("unbekannter Eintrag ustva." + k + ".");
    std::string v;
    // Both null_prozent = "41" and null_prozent = 41 are accepted; the number is turned into the
    // same text.
    if (auto str = node.value<std::string>())
      v = *str;
    else if (auto num = node.value<std::int64_t>())
      v = std::to_string(*num);
    // Must come before the box check, since "keine" is no entry of kZeroBoxes and would be
    // rejected there.
    if (v == "keine") v.clear();
    if (!v.empty() && *zeroBoxLabel(v) == '\0')
      bad("ustva.null_prozent kennt nur \"keine\", 41, 43, 45 und 48.");
    s.zeroRateBox = v;
  }
  return s;
}

std::string germanEuros(std::int64_t euros) {
  const bool minus = euros < 0;
  std::string digits = std::to_string(minus ? -euros : euros);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before a digit when the digits left, itself included, are a multiple of three:
    // 1234567 gets one at i = 1 (six left) and i = 4 (three left), giving 1.234.567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return (minus ? "-" : "") + out;
}

// The sign is taken off first so that euros and cents are split from a positive number. -50 gives
// "-0,50"; dividing the signed value would lose the minus, because -50 / 100 is 0.
std::string germanCents(std::int64_t cents) {
  const bool minus = cents < 0;
  const std::int64_t a = minus ? -cents : cents;
  char rest[4];
  std::snprintf(rest, sizeof rest, "%02d", static_cast<int>(a % 100));
  std::string out = minus ? "-" : "";
  out += germanEuros(a / 100);
  out += ',';
  out += rest;
  return out;
}

std::string rateLabel(std::int64_t tenths) {
  // -1 is a marker, not a rate, so it is caught before the division.
  if (tenths == -1) return "ohne Satz";
  std::string s = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    s += ',';
    s += std::to_string(std::llabs(tenths % 10));
  }
  s += " %";
  return s;
}

// Example in cents: net 10050 and VAT 1910 at 19 %, expense VAT -500. Box 81 is 100 euros, its tax
// 1900, box 66 is 500, box 83 is 1400, while booked83 is 1910 - 500 = 1410.
Kennzahlen kennzahlen(const VatFigures& vat, const ReturnSettings& settings) {
  Kennzahlen k;
  std::int64_t net19 = 0, net7 = 0, net35 = 0;
  for (const auto& [tenths, sums] : vat.incomeByRate) {
    k.bookedTax += sums.vat;
    if (tenths == k19) {
      net19 += sums.net;
    } else if (tenths == k7) {
      net7 += sums.net;
    } else if (tenths == 0) {
      k.zeroNet += sums.net;
    } else {
      // Bases are summed in cents and cut to euros once after the loop; two rates with 60 cents
      // each give 1 euro, not 0. The marker -1 lands here as well. Box 36 takes the booked VAT, as
      // several rates may share box 35.
      net35 += sums.net;
      k.kz36 += sums.vat;
      k.otherRates.push_back({tenths, sums.net, sums.vat});
    }
  }
  // Whole euros: the cents are dropped (toward zero), as the form asks.
  k.kz81 = net19 / 100;
  k.kz86 = net7 / 100;
  k.kz35 = net35 / 100;
  k.tax81 = k.kz81 * 19;  // 19 % of whole euros is whole cents
  k.tax86 = k.kz86 * 7;
  for (const auto& [tenths, sums] : vat.expenseByRate)
    k.kz66 -= sums.vat;  // expenses carry negative amounts
  k.kz83 = k.tax81 + k.tax86 + k.kz36 - k.kz66;
  k.booked83 = k.bookedTax - k.kz66;
  k.zeroBox = settings.zeroRateBox;
  // zeroNet keeps the turnover in cents even without a box, so that returnText can point out that
  // it is unassigned.
  if (!k.zeroBox.empty()) k.zeroBoxEuros = k.zeroNet / 100;
  k.rateFromAmounts = vat.rateFromAmounts;
  return k;
}

std::string returnText(const MonthFigures& f, const Kennzahlen& k) {
  std::string s = "Umsatzsteuer-Voranmeldung " + f.period.title + " (";
  appendDate(s, f.period.first);
  s += " bis ";
  appendDate(s, f.period.last);
  s += ")\n";
  // Columns by characters, not bytes: the labels hold umlauts.
  auto row = [&](const std::string& kz, const std::string& label, const std::string& value) {
    // Box number and padding fill 13 columns: "Kennzahl " has 9, "81" has 2, and 2 spaces follow.
    // The padding is computed unsigned, so a box number may have at most 4 characters.
    std::string l =
        (kz.empty() ? std::string(13, ' ') : "Kennzahl " + kz + std::string(4 - kz.size(), ' ')) +
        label;
    const std::size_t columns = utf8::length(l);
    const std::size_t valueEnd = 13 + 58 + 17;
    // The comparison keeps the unsigned subtraction from wrapping. The label of box 43 with its
    // prefix runs past column 88, so its value follows after a single space.
    l.append(columns + value.size() < valueEnd ? valueEnd - columns - value.size() : 1, ' ');
    s += l + value + "\n";
  };
  row("81", "Umsätze zu 19 %, Bemessungsgrundlage (volle Euro)", germanEuros(k.kz81));
  row("", "Steuer darauf (19 % der vollen Euro)", germanCents(k.tax81));
  row("86", "Umsätze zu 7 %, Bemessungsgrundlage (volle Euro)", germanEuros(k.kz86));
  row("", "Steuer darauf (7 % der vollen Euro)", germanCents(k.tax86));
  row("35", "Umsätze zu anderen Steuersätzen (volle Euro)", germanEuros(k.kz35));
  row("36", "Steuer auf die Umsätze der Kennzahl 35", germanCents(k.kz36));
  if (!k.zeroBox.empty())
    row(k.zeroBox, std::string("Umsätze zu 0 %: ") + zeroBoxLabel(k.zeroBox),
        germanEuros(k.zeroBoxEuros));
  row("66", "Vorsteuer aus Rechnungen anderer Unternehmer", germanCents(k.kz66));
  row("83", k.kz83 < 0 ? "Überschuss (Erstattung)" : "Vorauszahlung (Zahllast)",
      germanCents(k.kz83));
  for (const auto& o : k.otherRates)
    s += "  in Kennzahl 35/36: " + rateLabel(o.tenths) + " netto " + germanCents(o.net) +
         ", Steuer " + germanCents(o.vat) + "\n";
  if (k.zeroBox.empty() && k.zeroNet != 0)
    s += "Hinweis: Umsätze zu 0 % von " + germanCents(k.zeroNet) +
         " sind keiner Kennzahl zugeordnet (Einstellung [ustva] null_prozent der "
         "Kontenzuordnung).\n";
  // Dropped cents, or booked VAT that differs from the computed tax, make the two balances
  // diverge; the note shows both.
  if (k.booked83 != k.kz83)
    s += "Hinweis: nach den gebuchten Beträgen Umsatzsteuer " + germanCents(k.bookedTax) +
         " - Vorsteuer " + germanCents(k.kz66) + " = " + germanCents(k.booked83) +
         "; das Formular rechnet mit vollen Euro: " + germanCents(k.kz83) + ".\n";
  if (k.rateFromAmounts > 0)
    s += "Hinweis: bei " + std::to_string(k.rateFromAmounts) +
         " Buchungen passt der Betrag nicht zum eingestellten Steuersatz; ihr Satz ist aus "
         "Netto und MwSt-Betrag bestimmt.\n";
  if (f.bookings == 0) s += "Hinweis: im Zeitraum gibt es keine Buchungen.\n";
  return s;
}

std::string returnJson(const MonthFigures& f, const Kennzahlen& k) {
  std::string s = "{\n";
  s += "  \"zeitraum\": {\"titel\": " + jsonString(f.period.title) + ", \"von\": \"" +
       isoDate(f.period.first) + "\", \"bis\": \"" + isoDate(f.period.last) + "\"},\n";
  s += "  \"buchungen\": " + std::to_string(f.bookings) + ",\n";
  s += "  \"kennzahlen\": {\n";
  s += "    \"81\": " + std::to_string(k.kz81) + ",\n";
  s += "    \"86\": " + std::to_string(k.kz86) + ",\n";
  s += "    \"35\": " + std::to_string(k.kz35) + ",\n";
  s += "    \"36\": " + pointCents(k.kz36) + ",\n";
  if (!k.zeroBox.empty())
    s += "    \"" + k.zeroBox + "\": " + std::to_string(k.zeroBoxEuros) + ",\n";
  s += "    \"66\": " + pointCents(k.kz66) + ",\n";
  // Box 83 closes the object and has no comma after it, so an optional box has to be inserted
  // before it.
  s += "    \"83\": " + pointCents(k.kz83) + "\n  },\n";
  s += "  \"steuer_81\": " + pointCents(k.tax81) + ",\n";
  s += "  \"steuer_86\": " + pointCents(k.tax86) + ",\n";
  s += "  \"gebuchte_umsatzsteuer\": " + pointCents(k.bookedTax) + ",\n";
  s += "  \"zahllast_nach_buchungen\": " + pointCents(k.booked83) + ",\n";
  s += "  \"umsatz_0_prozent\": " + pointCents(k.zeroNet) + ",\n";
  s += "  \"kennzahl_0_prozent\": " +
       (k.zeroBox.empty() ? std::string("null") : jsonString(k.zeroBox)) + ",\n";
  s += "  \"andere_saetze\": [";
  for (std::size_t i = 0; i < k.otherRates.size(); ++i) {
    const auto& o = k.otherRates[i];
    s += std::string(i ? ", " : "") + "{\"satz\": " +
         (o.tenths < 0 ? std::string("null")
                       : std::to_string(o.tenths / 10) + "." + std::to_string(o.tenths % 10)) +
         ", \"netto\": " + pointCents(o.net) + ", \"steuer\": " + pointCents(o.vat) + "}";
  }
  s += "],\n";
  // The bookings' sums by the rate they were booked at, before any rounding.
  std::map<std::int64_t, std::pair<Sums, Sums>> byRate;
  // Income and expenses are merged by rate, so a rate found on one side only still gets a row. The
  // map sorts by rate, which puts -1 ("ohne Satz") first.
  for (const auto& [tenths, sums] : f.vat.incomeByRate)
    byRate[tenths].first = sums;
  for (const auto& [tenths, sums] : f.vat.expenseByRate)
    byRate[tenths].second = sums;
  s += "  \"saetze\": [";
  bool first = true;
  for (const auto& [tenths, sums] : byRate) {
    s += std::string(first ? "\n" : ",\n") + "    {\"satz\": " +
         jsonString(tenths < 0 ? "ohne Satz" : rateShort(static_cast<double>(tenths) / 10)) +
         ", \"netto_ein\": " + pointCents(sums.first.net) +
         ", \"mwst_ein\": " + pointCents(sums.first.vat) +
         ", \"netto_aus\": " + pointCents(sums.second.net) +
         ", \"mwst_aus\": " + pointCents(sums.second.vat) + "}";
    first = false;
  }
  // With no rates, first is still true and the array closes on the same line as [].
  s += first ? "],\n" : "\n  ],\n";
  s += "  \"satz_aus_betraegen\": " + std::to_string(k.rateFromAmounts) + "\n}\n";
  return s;
}

}  // namespace tavo3::exporter
