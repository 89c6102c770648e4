// The replay of journal entries onto a model of the table's records: what
// the journal says EA.DBF holds. The start-up comparison and tavo3-pruefen
// both use it, and both compare the model with the table record by record.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/journal_record.h"

namespace tavo3::journal {

struct ModelRecord {
  Booking booking;
  bool marked = false;
  // Whether a new-booking entry recorded it: its time is then originTime.
  bool recorded = false;
  // The entry that first recorded the booking (its neu or uebernahme): its
  // nr is the booking's lasting number, which no reorganisation moves.
  std::uint64_t origin = 0;
  // Times are held once by the replay (a first start's takeover entries all
  // carry the same), so this view lives as long as it.
  std::string_view originTime;  // that entry's zeit
  // The program's entry (neu, aenderung) that last computed the amounts, at
  // the rates then in force; 0 when the journal does not say.
  std::uint64_t computedBy = 0;

  // zeit of the new-booking entry; empty when unknown.
  std::string_view recordedAt() const { return recorded ? originTime : std::string_view(); }
};

// A record where model and table disagree; a side without the record is
// nullopt.
struct Difference {
  std::uint32_t recno = 0;
  std::optional<ModelRecord> journal, table;
};

class Replay {
 public:
  // `recordLimit`: the records the table holds. A record is made beyond the
  // last one only where an entry names it, and one more than the last, or
  // up to the limit, is the most an entry may name: a record number out of
  // that range is a misfit and never a vector of that size.
  explicit Replay(std::uint32_t recordLimit = 0) : limit_(recordLimit) {}
  // The models' times point into this replay: a copy would share them.
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;
  Replay(Replay&&) = default;
  Replay& operator=(Replay&&) = default;
  // Applies `e`. false with `why` (German) when the entry does not fit what
  // came before (a record number out of range, a before-state that is not
  // the record's); the entry's after-state is taken all the same, so one
  // misfit does not make every later record differ.
  bool apply(const Entry& e, std::string& why);
  const std::vector<ModelRecord>& records() const { return records_; }
  // The opening-balance and count entries, in journal order.
  const std::vector<Entry>& cashEntries() const { return cashEntries_; }
  // The field descriptors' digest the journal last states; nullopt for a
  // journal written before entries carried it.
  const std::optional<std::string>& fieldsDigest() const { return fields_; }
  // Room for `count` records, when the caller knows about how many to expect.
  void reserve(std::size_t count) { records_.reserve(count); }

 private:
  // Whether record `n` may be made (the model grown to it).
  bool mayMake(std::uint32_t n) const;

  // The entry times the models point to; a deque, so that none moves.
  std::string_view timeOf(const std::string& time);

  std::vector<ModelRecord> records_;
  std::deque<std::string> times_;
  std::uint32_t limit_ = 0;
  std::vector<Entry> cashEntries_;
  std::optional<std::string> fields_;
};

// The table's records (all `count` of them, `length` bytes each) against the
// model, in record order.
std::vector<Difference> compare(const std::vector<ModelRecord>& model, std::string_view records,
                                const BookingLayout& layout);
// The same over the open table.
std::vector<Difference> compare(const std::vector<ModelRecord>& model, const Table& table,
                                const BookingLayout& layout);

}  // namespace tavo3::journal
