// Ledger: the one door for every change of the books. Each change of the
// booking table (a new booking, a change, a deletion, a reorganisation, the
// system data at ENDE) is one call here, which makes it in the table and
// records it in the change journal together, so no caller can change the
// books without the journal knowing.
//
// Crash rules: the table's state and the journal's entry for it reach the
// disk at the same key wait (sync(), the console's key-wait hook): the table
// first, then the journal, so an entry never runs ahead of a record that a
// failed table write kept from the disk.
//
// Without a journal (screen tests) the calls change the table alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "books/booking_table.h"
#include "books/system_data.h"
#include "journal/journal.h"
#include "storage/file_io.h"
#include "storage/table.h"

namespace tavo3 {

// The system variables whose stored text differs between `before` and `after`.
std::vector<journal::VariableChange> changedVariables(const SystemData& before,
                                                      const SystemData& after);

class Ledger {
 public:
  // A journaled ledger judges, at each later open of its table, what lies
  // past the counted records by what the journal tells of the last run.
  explicit Ledger(BookingTable& table, journal::Journal* journal = nullptr)
      : table_(table), journal_(journal) {
    judgeTails();
  }
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  BookingTable& table() const { return table_; }
  bool journaled() const { return journal_ != nullptr; }
  // The journal the changes are recorded in from now on (none: the table
  // alone); for tests that give a run's context one.
  void setJournal(journal::Journal* journal) {
    journal_ = journal;
    judgeTails();
  }

  // --- the start of a run
  // Runs `work`, which must change no record, while the journal's digest of
  // every record is taken on another thread (it is one pass over the whole
  // table, worth doing while the index is read). The thread is joined on
  // every way out of here.
  void whileDigesting(const std::function<void()>& work);
  // Brings the journal up to the open table (a takeover, an interruption, an
  // outside change) and records the start; first it finishes a
  // reorganisation the journal has whose packed table a killed run did not
  // put in place. nullopt without a journal or an
  // open table: then nothing can change and nothing is recorded.
  // `beforeLongTakeover` runs before a takeover that takes a while.
  // `stored`: the system data read from DAT.MEM, when it was read whole.
  std::optional<journal::StartReport> start(const std::function<void()>& beforeLongTakeover = {},
                                            const SystemData* stored = nullptr);

  // --- the changes
  // A new booking: `write` appends one record and fills it (it may ask the
  // user first); the record stays current.
  void newBooking(const std::function<void()>& write);
  // A change of the current record by `write`; recorded only when the
  // booking differs afterwards.
  void change(const std::function<void()>& write);
  // The current record marked deleted.
  void markDeleted();
  // The marked records removed from the table, the index rebuilt.
  void reorganise();
  // A cash register's opening balance set or changed (`before`: none when it
  // had none yet): recorded and synced first, then `write` keeps it in its
  // file, as a file changed without its entry would be a change nobody can
  // account for. Returns what `write` returns.
  io::Status openingBalance(int cashRegister, std::optional<journal::BalanceOn> before,
                            journal::BalanceOn after, const std::function<io::Status()>& write);
  // A count of a register's cash; `booking`: the record of its difference
  // booking, made through newBooking() before.
  void cashCount(int cashRegister, journal::CountDetails count,
                 std::optional<std::uint32_t> booking);
  // A dialog stored `after` in place of `before` (the VAT rates): recorded
  // at once, so the rate each booking is made at is known even when it is
  // changed back before ENDE. DAT.MEM is still written at ENDE.
  void systemDataChanged(const SystemData& before, const SystemData& after);
  // ENDE: `save` writes the system data `now` (false: it could not); an
  // empty `save` means the system data may not be written at all. The
  // variables that changed since `loaded`, or since systemDataChanged()
  // recorded them, are recorded (and synced) before `save` runs, and taken
  // back in the journal when it fails; then the end of the run. Returns
  // whether the system data were saved.
  bool endRun(const SystemData& loaded, const SystemData& now, const std::function<bool()>& save);

  // --- the key wait
  // The table's state, then the journal's entries, to the disk. When any
  // call here fails in the table, the entries not yet synced are dropped:
  // they never run ahead of the table.
  void sync();

 private:
  // Runs `work`; when it throws, the journal's pending entries are dropped.
  template <class Work>
  void guarded(const Work& work);
  // A reorganisation the journal has but the table was not given yet.
  void completeReorganisation(const std::optional<journal::Entry>& last);
  void judgeTails();

  BookingTable& table_;
  journal::Journal* journal_;
  std::optional<SystemData> recorded_;  // as the journal last heard of it
};

}  // namespace tavo3
