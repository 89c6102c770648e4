// The account mapping of the DATEV export: an account per source, revenue
// and expense accounts with their tax keys per VAT rate, and the
// money-in-transit account for internal movements. Defaults follow the
// chart of accounts; a TOML file changes any of them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace tavo3::exporter {

enum class Skr { k03, k04 };

struct RateAccounts {
  std::string revenue, revenueKey;  // for income (key empty: automatic or tax-free)
  std::string expense, expenseKey;  // for expenses
};

struct Mapping {
  std::array<std::string, 8> sources;          // by QUELLE 1..8
  std::map<std::int64_t, RateAccounts> rates;  // by rate in tenths of a percent
  std::string transit;

  static Mapping defaults(Skr chart);
  // The defaults of `chart` with what the file says instead. Throws
  // ExportError for a file that cannot be read or holds something unknown.
  static Mapping load(const std::filesystem::path& file, Skr chart);
  // The defaults as a commented TOML file for the user to edit.
  static std::string defaultFile(Skr chart);

  const RateAccounts* forRate(double rate) const;
  // The number of digits all accounts share; ExportError when they differ.
  int accountLength() const;
};

}  // namespace tavo3::exporter
