// What the exports know of the cash registers beyond the bookings: the
// opening balances (EABEST.TXT, else the journal's last entries) and the
// counts (the journal), taken from the replay that gave the bookings their
// lasting numbers; and the columns of a count, which every table of counts
// has in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "journal/cash_balance.h"
#include "journal/journal_entry.h"

namespace tavo3::exporter {

class Book;
class BookingNumbers;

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
  std::vector<CashCountFact> counts;                           // in journal order
  bool journal = false;
};

// `numbers`: the book's journal replayed. Throws ExportError when
// EABEST.TXT cannot be read.
CashFacts cashFactsOf(const Book& book, const BookingNumbers& numbers);

// A count column by column (NR, ZEIT, KASSE, SOLL, IST, DIFFERENZ, GEBUCHT,
// SATZ) into `cells`, which writes each in its format's notation.
template <class Cells>
void countColumns(const CashCountFact& c, Cells& cells) {
  cells.number(static_cast<std::int64_t>(c.nr));
  cells.text(c.time);
  cells.number(c.cashRegister);
  cells.amount(c.expected);
  cells.amount(c.counted);
  cells.amount(c.difference);
  cells.yesNo(c.booked);
  cells.record(c.booking);
}

}  // namespace tavo3::exporter
