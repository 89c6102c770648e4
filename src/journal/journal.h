// Journal: the change journal of one run. At start it explains the table it
// finds (takeover of books without a journal, a cut last line, a damaged
// journal, an interrupted run, an outside change); during the run the
// booking screens report each completed action; sync(), called at every key
// wait right after the table's own sync, brings the entries to the disk.
//
// Invariants:
//  1. Lines are only appended; the one cut ever made removes a torn last
//     line, and the continuation entry after it holds what was cut.
//  2. A damaged journal is never written again: it is renamed aside and a
//     new EAPROT.LOG goes on from its last sound entry.
//  3. An action's entry reaches the disk at the first key wait after the
//     action, the same one at which its record does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/journal_file.h"
#include "journal/journal_replay.h"

namespace tavo3 {

class Table;

namespace journal {

// What the start found, for the notices after the splash.
struct StartReport {
  bool tookOver = false;  // a journal was begun for existing books
  std::uint32_t outsideChanges = 0;
  bool interrupted = false;  // the last run did not end
  std::uint32_t interruptedRecords = 0;
  bool cut = false;                        // a torn last line was cut
  std::optional<std::string> damagedFile;  // the damaged journal, renamed to this
  // What lay past the table's counted records and was not the program's own
  // interrupted append: the copy that keeps the table as found, and whether
  // a whole booking lay there.
  std::optional<std::string> keptTail;
  bool keptBooking = false;
};

// A takeover of more bookings than this is announced before it runs (it
// takes some seconds at a million).
inline constexpr std::uint32_t kLongTakeover = 1000;

// Beside the journal, the end entry of the last run that ended: a first line
// "tavo3 Protokollende 1", then "NR PRUEFWERT". Written whole after that
// entry is on the disk, so a journal cut or emptied since is told from one
// that was never longer.
inline constexpr const char* kEndNoteName = "EAENDE.TXT";
std::string endNoteText(std::uint64_t nr, const std::string& hash);
// The note's entry; nullopt for a text that is no note.
std::optional<std::pair<std::uint64_t, std::string>> parseEndNote(std::string_view text);

// The local time now, ISO 8601 with milliseconds and UTC offset.
std::string localTimeNow();

// The replay of the journal at `path` (and of the damaged files it
// continues), each up to its first fault. `recordLimit`: the table's record
// count, which bounds the record numbers an entry may name.
struct Books {
  Replay replay;
  std::optional<Entry> last;  // last sound entry
  std::optional<Fault> fault;
  bool opened = false;
};
Books replayBooks(const std::string& path, std::uint32_t recordLimit = 0);

class Journal {
 public:
  using Clock = std::function<std::string()>;
  // `path`: the journal file (EAPROT.LOG beside EA.DBF).
  // `files`: where the journal is written (a test fails a write there).
  Journal(std::string path, std::string version, Clock clock = localTimeNow,
          io::FileSystem& files = io::realFileSystem());
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // With the table open: brings the journal up to the table and writes the
  // start entry. Throws JournalError when the journal cannot be written.
  // `beforeLongTakeover` is called before a takeover of more than
  // kLongTakeover bookings, to show that the program is at work.
  StartReport start(const Table& table, const std::function<void()>& beforeLongTakeover = {});
  // The records' digest, taken since the table was opened (it is one pass
  // over every record, worth doing while the index is read); start() uses
  // it instead of taking its own when the table still has `count` records.
  void useDigest(std::uint32_t count, std::string digest);

  // The current record was appended and filled by a new entry.
  void newBooking(const Table& table);
  // Around a change of the current record.
  void changeBegins(const Table& table);
  void changeEnds(const Table& table);
  // The current record has just been marked deleted.
  void deletion(const Table& table);
  // Before Table::pack(), with the marked records still in the table: the
  // entry for removing them, synced at once, so it is on the disk before
  // the packed table takes the old one's place.
  void reorganisation(const Table& table);
  // A cash register's opening balance set or changed (`before`: none when it
  // had none yet).
  void openingBalance(int cashRegister, std::optional<BalanceOn> before, BalanceOn after);
  // A count of a register's cash; `booking`: the record of the difference
  // booking, whose own new-booking entry comes first.
  void cashCount(int cashRegister, CountDetails count, std::optional<std::uint32_t> booking);
  // At ENDE: the system variables that changed, then the end entry.
  void systemData(std::vector<VariableChange> changes);
  void end(const Table& table);

  // Pending entries to the file and the disk.
  void sync();
  // The table could not bring the state of the pending entries to the disk:
  // they are dropped, and nothing more is recorded in this run, so the
  // next start finds the run interrupted at what both last held.
  void dropPending();
  const std::string& path() const { return path_; }

 private:
  std::optional<std::pair<std::uint32_t, std::string>> digestTaken_;
  void add(Entry e);
  void beginNew(const Table& table, StartReport& report);
  // One takeover entry per record of the table from record `from` on.
  void takeOver(const Table& table, StartReport& report, std::uint32_t from = 1);
  void goOn(const Table& table, const Tail& tail, const std::string& digest, StartReport& report);
  // model nullptr: nothing to compare, the interruption alone.
  void explain(const Table& table, const Replay* model, Kind kind, StartReport& report);

  std::string path_, version_;
  Clock clock_;
  io::FileSystem& files_;
  Writer writer_;
  std::string pending_;
  std::uint64_t lastNr_ = 0;
  std::string lastHash_ = kNoPredecessor;
  std::optional<std::uint32_t> changeRecno_;
  std::optional<Booking> changeBefore_;
  const std::function<void()>* beforeLongTakeover_ = nullptr;  // during start()
};

}  // namespace journal
}  // namespace tavo3
