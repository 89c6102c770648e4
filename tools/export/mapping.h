// The account mapping of the DATEV export: an account per source, revenue
// and expense accounts with their tax keys per VAT rate, rules by booking
// text (private withdrawals, cash differences, rent ...), and the
// money-in-transit account for internal movements. Defaults follow the
// chart of accounts; a TOML file changes any of them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"

namespace tavo3::exporter {

enum class Skr { k03, k04 };

struct RateAccounts {
  std::string revenue, revenueKey;  // for income (key empty: automatic or tax-free)
  std::string expense, expenseKey;  // for expenses
  // The chart's automatic accounts and keys compute the German rate in force
  // at the booking's date, so a suggested entry fits only bookings at that
  // rate; an entry the user wrote is taken at any date.
  bool onlyWhenInForce = false;
};

// A rule by booking text: the first that matches takes the booking, before
// the accounts by rate. Texts compare without regard to case.
struct TextRule {
  enum class Direction { Both, Income, Expense };
  std::string text;  // UTF-8, upper case
  bool prefix = false;
  Direction direction = Direction::Both;
  std::string account, key;
  std::string origin;  // where it comes from, for --zeige-konten

  bool matches(std::string_view upperText, bool income) const;
};

// The German VAT rates in force at `day`, in tenths of a percent: the
// regular and the reduced rate.
struct GermanRates {
  std::int64_t regular, reduced;
};
GermanRates germanRatesAt(Date day);

struct Mapping {
  std::array<std::string, 8> sources;          // by QUELLE 1..8
  std::map<std::int64_t, RateAccounts> rates;  // by rate in tenths of a percent
  std::string transit;
  std::vector<TextRule> rules;  // the file's rules first, then the suggested ones

  static Mapping defaults(Skr chart);
  // The defaults of `chart` with what the file says instead. Throws
  // ExportError for a file that cannot be read or holds something unknown.
  static Mapping load(const std::filesystem::path& file, Skr chart);
  // The defaults as a commented TOML file for the user to edit.
  static std::string defaultFile(Skr chart);

  // The accounts for a booking at `rate` on `day`; nullptr when none fits.
  const RateAccounts* forRate(double rate, Date day) const;
  // The first rule for a booking with this text (code page 437).
  const TextRule* ruleFor(std::string_view cp437text, bool income) const;
  // The number of digits all accounts share; ExportError when they differ.
  int accountLength() const;
};

}  // namespace tavo3::exporter
