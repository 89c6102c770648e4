// What the exports know of the cash registers beyond the bookings: the
// opening balances (EABEST.TXT, else the journal's last entries) and the
// counts (the journal), with the lasting number of each booking, read once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/cash_balance.h"
#include "journal/journal_entry.h"
#include "base/date.h"

namespace tavo3::exporter {

class Book;

struct CashCountFact {
  std::uint64_t nr = 0;  // the count's journal entry
  std::string time;      // zeit as journalled
  Date date;
  int cashRegister = 0;
  std::int64_t expected = 0, counted = 0, difference = 0;
  bool booked = false;
  std::optional<std::uint32_t> booking;  // the difference booking's record number
  std::vector<std::pair<std::uint32_t, std::uint32_t>> denominations;
};

struct CashFacts {
  OpeningBalances opening;
  std::array<std::string, kCashRegisters.size()> openingFrom;  // "EABEST.TXT" or "EAPROT.LOG"
  std::vector<CashCountFact> counts;                    // in journal order
  bool journal = false;
  // The journal entry that brought record n+1 in (0 when unknown).
  std::vector<std::uint64_t> origin;
  std::uint64_t originOf(std::uint32_t recno) const {
    return recno >= 1 && recno <= origin.size() ? origin[recno - 1] : 0;
  }
};

// Throws ExportError when EABEST.TXT or the journal cannot be read.
CashFacts cashFactsOf(const Book& book);

}  // namespace tavo3::exporter
