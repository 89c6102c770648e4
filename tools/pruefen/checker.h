// The whole check of tavo3-pruefen over one directory: the journal's chain,
// the replay against EA.DBF, the cash book and the plausibility checks. Reads
// files only; the result is a value that the output turns into text or JSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pruefen/book_checks.h"

namespace tavo3::pruefen {

struct Options {
  std::string directory = ".";
  CashOptions cash;
  // --anker-pruefen NR=PRUEFWERT (or a file of them): each entry NR must
  // still carry its value.
  std::vector<std::pair<std::uint64_t, std::string>> anchorChecks;
  // --alle: the takeover entries and the starts and ends of runs listed
  // too, not only counted (a first start takes over every booking).
  bool listAll = false;
  // How long to wait while a running tavo3 changes the books.
  std::chrono::milliseconds patience = std::chrono::seconds(10);
};

// One action of the books, as the report lists it.
struct Action {
  std::string file;
  std::uint64_t line = 0, nr = 0;
  std::string zeit, art;
  std::optional<std::uint32_t> satz;
  std::string datum, text, detail;
};

struct Anchor {
  std::uint64_t nr = 0;
  std::string zeit, pruefwert;
};

struct Report {
  std::string directory;
  std::string error;  // German; set when the books could not be checked
  std::vector<Finding> findings;
  std::vector<std::string> notes;  // German lines: what the books cannot show, no fault
  std::vector<Action> actions;
  std::map<std::string, std::uint64_t> counts;  // entries by kind
  std::uint64_t entries = 0;
  std::uint32_t records = 0;
  std::optional<Anchor> anchor;  // the last entry
  bool chainHolds = true;
  bool allListed = false;  // takeovers, starts and ends listed too
  // Which opening balance each register was checked with, and notes on
  // opening balances changed after bookings were made (German lines).
  std::vector<std::string> cashNotes;
};

Report check(const Options& options);

}  // namespace tavo3::pruefen
