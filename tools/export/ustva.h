// The boxes (Kennzahlen) of the VAT advance return from a period's figures:
// bases in whole euros with the cents dropped, taxes in cents, the balance
// computed as the form computes it; as text and as JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "month_figures.h"

namespace tavo3::exporter {

// Where the turnover at 0 % goes: in no box (the default, a cash book does
// not know why it is tax-free), or the box the mapping file's
// [ustva] null_prozent names.
struct ReturnSettings {
  std::string zeroRateBox;  // "", "41", "43", "45" or "48"
  // [ustva] of a mapping file; the file's other tables are the DATEV
  // export's. Throws ExportError for an unreadable file or a wrong value.
  static ReturnSettings load(const std::filesystem::path& mappingFile);
};

struct OtherRate {
  std::int64_t tenths = 0;  // -1: the amounts fit no rate
  std::int64_t net = 0, vat = 0;
};

struct Kennzahlen {
  std::int64_t kz81 = 0, kz86 = 0, kz35 = 0;  // whole euros
  std::int64_t tax81 = 0, tax86 = 0;          // cents: 19 % and 7 % of the whole euros
  std::int64_t kz36 = 0, kz66 = 0, kz83 = 0;  // cents
  std::int64_t bookedTax = 0;                 // cents: the VAT of the turnover as booked
  std::int64_t booked83 = 0;                  // bookedTax minus kz66
  std::int64_t zeroNet = 0;                   // cents: turnover at 0 %
  std::string zeroBox;                        // where it went ("" none)
  std::int64_t zeroBoxEuros = 0;
  std::vector<OtherRate> otherRates;  // the rates of box 35
  std::uint32_t rateFromAmounts = 0;
};

Kennzahlen kennzahlen(const VatFigures& vat, const ReturnSettings& settings);

// "Kennzahl 81 ..." one box a line, German labels; with the period heading.
std::string returnText(const MonthFigures& f, const Kennzahlen& k);
std::string returnJson(const MonthFigures& f, const Kennzahlen& k);

// 1.234,56 and 1.234 (whole euros), a minus sign in front.
std::string germanCents(std::int64_t cents);
std::string germanEuros(std::int64_t euros);
// "19 %", "7 %", "5,5 %" from tenths of a percent; "ohne Satz" for -1.
std::string rateLabel(std::int64_t tenths);

}  // namespace tavo3::exporter
