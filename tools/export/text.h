// Texts and numbers as the receiving programs want them: UTF-8 or
// Windows-1252 from the table's code page 437, amounts from cents with a
// decimal comma or point, rates in percent, dates in the usual forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"

namespace tavo3::exporter {

std::string utf8(std::string_view cp437text);
// Windows-1252 for a code page 437 text; characters it lacks become '?'.
std::string windows1252(std::string_view cp437text);

// "-1190,00" (mark ',') or "-1190.00" (mark '.'), appended to `out`.
void appendAmount(std::string& out, std::int64_t cents, char mark = ',');
// Gross, net and VAT amount, each followed by ';' (the csv and gdpdu columns).
void appendAmounts(std::string& out, std::int64_t gross, std::int64_t net, std::int64_t vat);
std::string amount(std::int64_t cents, char mark = ',');
// A rate rounded to one decimal as the screens show it: "19,0".
std::string rateText(double rate, char mark = ',');
// The same without a decimal when it is whole: "19", "7,5".
std::string rateShort(double rate);
// The rate in tenths of a percent, rounded as shown (190 for 19 %).
std::int64_t rateTenths(double rate);

void appendDate(std::string& out, Date d);  // "TT.MM.JJJJ", nothing when empty
std::string isoDate(Date d);                // "JJJJ-MM-TT", empty when empty
// "TT.MM.JJJJ" read strictly; nullopt otherwise.
std::optional<Date> parseGermanDate(std::string_view text);

// A CSV field: quoted (quotes doubled) when it holds `sep`, a quote, CR or LF.
void appendCsvField(std::string& out, std::string_view field, char sep = ';');

// The columns of a row as one line of a text table: ';' between them,
// amounts with a decimal comma, a text (and "ja"/"nein") written by
// `quote`, no record as nothing. The caller ends the line.
struct DelimitedCells {
  std::string& out;
  void (*quote)(std::string& out, std::string_view text);
  bool first = true;

  void number(std::int64_t v) { next() += std::to_string(v); }
  void text(std::string_view s) { quote(next(), s); }
  void amount(std::int64_t cents) { appendAmount(next(), cents); }
  void yesNo(bool yes) { text(yes ? "ja" : "nein"); }
  void record(const std::optional<std::uint32_t>& recno) {
    std::string& o = next();
    if (recno) o += std::to_string(*recno);
  }

 private:
  std::string& next() {
    if (!first) out += ';';
    first = false;
    return out;
  }
};

}  // namespace tavo3::exporter

namespace tavo3::exporter {
// Windows-1252 for a UTF-8 text (a user name); characters it lacks, and
// each byte that begins no well-formed character, become '?'.
std::string windows1252FromUtf8(std::string_view utf8text);
}  // namespace tavo3::exporter
