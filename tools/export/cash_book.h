// The command "kassenbuch" of tavo3-export: the classic cash book of one
// register for a period as a page a person reads and prints. The figures
// (cashBookOf) are apart from the page (cashBookPage), so tests read both.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/date.h"
#include "journal/cash_balance.h"

namespace tavo3::exporter {

class Book;

struct CashBookLine {
  Date date;
  std::uint64_t number = 0;  // the journal entry that brought it in, else the record number
  std::string text;          // UTF-8
  std::int64_t income = 0, expense = 0, vat = 0;  // cents, expense and VAT positive
  std::int64_t balance = 0;                       // the till after it
};

struct CashBookCount {
  std::string time;  // as journalled
  std::int64_t expected = 0, counted = 0, difference = 0;
  bool booked = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> denominations;
};

struct CashBookDay {
  Date date;
  std::int64_t opening = 0, closing = 0, income = 0, expense = 0, vat = 0;
  std::vector<CashBookLine> lines;
  std::vector<CashBookCount> counts;
};

struct CashBook {
  int source = 0;
  std::string name;  // UTF-8
  Date from, to;
  OpeningBalance opening;     // in force for the register
  std::string openingSource;  // where it came from, German
  bool journalNumbers = false;
  std::int64_t periodOpening = 0, periodClosing = 0, income = 0, expense = 0;
  std::vector<CashBookDay> days;
};

// The cash book of register `source` (1..3) from `from` to `to` (default:
// its first and last booking). Throws ExportError.
CashBook cashBookOf(const Book& book, int source, std::optional<Date> from, std::optional<Date> to);
// The self-contained HTML page with its print style sheet.
std::string cashBookPage(const CashBook& cb);

struct CashBookArgs {
  std::string dir = ".", source, from, to, output;
};
struct CashBookCommand {
  CLI::App* sub = nullptr;
  CashBookArgs args;
  bool parsed() const { return sub->parsed(); }
};
std::unique_ptr<CashBookCommand> addCashBookCommand(CLI::App& app);
int runCashBookCommand(const CashBookCommand& c);

}  // namespace tavo3::exporter
