// Each booking's lasting number: the nr of the journal entry that first
// recorded it (its neu or uebernahme), known by replaying the journal. The
// record number moves with every reorganisation; this one never does, so
// an export's bookings can be joined with the journal's entries on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book.h"
#include "journal/journal_entry.h"

namespace tavo3::exporter {

struct BookingNumber {
  std::uint64_t nr = 0;  // 0: not known (no journal, or the journal does not hold this record)
  std::string time;      // zeit of that entry: when the booking was first recorded
};

// The journal's last sound entry at the time of the export: whoever holds
// its number and pruefwert can later tell a journal rewritten since.
struct JournalAnchor {
  std::uint64_t nr = 0;
  std::string time, hash;
};
// The anchor as a file `tavo3-pruefen --anker-pruefen` reads: comment lines
// and one NR=PRUEFWERT line.
std::string anchorFileText(const JournalAnchor& a);
// The anchor in one line, for a comment.
std::string anchorLine(const JournalAnchor& a);

class BookingNumbers {
 public:
  // Replays the book's journal (none: every number unknown). Throws
  // ExportError when the journal cannot be read.
  static BookingNumbers of(const Book& book);

  // The lasting number of record `recno` (from 1).
  const BookingNumber& at(std::uint32_t recno) const;
  // The lasting number of the booking the journal entry `entryNr` is about
  // (0: none, or an entry about no record).
  std::uint64_t ofEntry(std::uint64_t entryNr) const;
  // The entry that brought record `recno` in by the replay, whatever the
  // table holds there now (0: none); the cash book numbers its lines by it.
  std::uint64_t originOf(std::uint32_t recno) const {
    return recno >= 1 && recno <= origins_.size() ? origins_[recno - 1] : 0;
  }
  // The opening-balance and count entries the replay met, in journal order.
  const std::vector<journal::Entry>& cashEntries() const { return cashEntries_; }
  bool fromJournal() const { return fromJournal_; }
  const std::optional<JournalAnchor>& anchor() const { return anchor_; }

 private:
  std::vector<BookingNumber> byRecord_;
  std::vector<std::uint64_t> origins_;
  std::vector<journal::Entry> cashEntries_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> byEntry_;  // entry nr ascending
  bool fromJournal_ = false;
  std::optional<JournalAnchor> anchor_;
};

}  // namespace tavo3::exporter
