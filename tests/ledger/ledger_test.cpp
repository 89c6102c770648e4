// The ledger as the one door for every change: random sequences of its calls,
// with kills between them and inside the table's file operations, and after
// each the journal replayed must give exactly the table; a full disk at each
// table write; and a kill at every file change (the journal's too) of a
// session with a reorganisation and ENDE.
#include "ledger/ledger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "books/booking_table.h"
#include "journal/journal.h"
#include "journal/journal_record.h"
#include "journal/journal_replay.h"
#include "storage/file_io.h"
#include "support/failing_file_system.h"
#include "support/processes.h"
#include "support/storage_context.h"

namespace tavo3 {
namespace {

using test::appendBooking;

constexpr const char* kTable = "EA.DBF";
constexpr const char* kJournal = "EAPROT.LOG";

std::string fixedTime() {
  return "2026-12-22T10:00:00.000+01:00";
}

// What the books hold as the test sees them: the text of each record (each
// one different) and its deletion mark, in record order.
struct Row {
  std::string text;
  bool deleted = false;
  bool operator==(const Row&) const = default;
};
using Model = std::vector<Row>;

// One call on the ledger, chosen from the model alone, so a parent process
// can follow what a killed child did.
struct Op {
  enum Kind { New, Change, Unchanged, Delete, Reorganise } kind = New;
  std::size_t row = 0;  // Change, Unchanged, Delete: the record (0-based)
  std::string text;     // New, Change
  int source = 1, rate = 1;
  double gross = 0;
};

std::vector<std::size_t> liveRows(const Model& m) {
  std::vector<std::size_t> live;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (!m[i].deleted) live.push_back(i);
  return live;
}

Op nextOp(std::mt19937& rng, const Model& m, int& serial) {
  Op op;
  const auto live = liveRows(m);
  const int roll = static_cast<int>(rng() % 100);
  if (live.empty() || roll < 40) {
    op.kind = Op::New;
  } else if (roll < 65) {
    op.kind = Op::Change;
  } else if (roll < 72) {
    op.kind = Op::Unchanged;
  } else if (roll < 92) {
    op.kind = Op::Delete;
  } else {
    op.kind = Op::Reorganise;
  }
  if (!live.empty()) op.row = live[rng() % live.size()];
  op.text = "B" + std::to_string(++serial);
  op.source = 1 + static_cast<int>(rng() % 8);
  op.rate = 1 + static_cast<int>(rng() % 3);
  op.gross = static_cast<double>(static_cast<int>(rng() % 200000) - 100000) / 100.0;
  return op;
}

void applyTo(Model& m, const Op& op) {
  switch (op.kind) {
    case Op::New:
      m.push_back({op.text, false});
      break;
    case Op::Change:
      m[op.row].text = op.text;
      break;
    case Op::Unchanged:
      break;
    case Op::Delete:
      m[op.row].deleted = true;
      break;
    case Op::Reorganise: {
      Model kept;
      for (const Row& r : m)
        if (!r.deleted) kept.push_back(r);
      m = kept;
      break;
    }
  }
}

// The ops of one seeded session and the model after each of them.
struct Session {
  std::vector<Op> ops;
  std::vector<Model> after;  // after[i]: the books after ops[0..i]
};

Session sessionOf(unsigned seed, int length) {
  std::mt19937 rng(seed);
  Session s;
  Model m;
  int serial = 0;
  for (int i = 0; i < length; ++i) {
    s.ops.push_back(nextOp(rng, m, serial));
    applyTo(m, s.ops.back());
    s.after.push_back(m);
  }
  return s;
}

void goToRecord(BookingTable& t, std::size_t row) {
  const auto recno = static_cast<std::uint32_t>(row + 1);
  t.locate([recno](const BookingTable& tt) { return tt.recno() == recno; });
  ASSERT_EQ(t.recno(), recno);
}

void perform(Ledger& ledger, const Op& op) {
  BookingTable& t = ledger.table();
  // The day the journal's clock says, so the checker finds every booking
  // recorded in time.
  const Date date = *Date::fromYmd(2026, 12, 22);
  switch (op.kind) {
    case Op::New:
      // The net amount is the gross amount: the booking chooses no rate
      // (MWST 0), so the checker finds its amounts as it was given them.
      ledger.newBooking(
          [&] { appendBooking(t, date, op.source, op.text, op.gross, op.gross, 0, 0); });
      break;
    case Op::Change:
      goToRecord(t, op.row);
      ledger.change([&] {
        t.store("TEXT", op.text);
        t.store("BRUTTO", op.gross);
        t.store("NETTO", op.gross);
      });
      break;
    case Op::Unchanged:
      goToRecord(t, op.row);
      ledger.change([&] { t.store("TEXT", t.text("TEXT")); });
      break;
    case Op::Delete:
      goToRecord(t, op.row);
      ledger.markDeleted();
      break;
    case Op::Reorganise:
      ledger.reorganise();
      break;
  }
}

Model modelOf(const BookingTable& t) {
  Model m;
  const BookingLayout layout(t.fields());
  for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
    const StoredBooking b = journal::journalBooking(layout, t.recordBytes(r), r);
    m.push_back({cp437::toUtf8(b.text), b.deleted});
  }
  return m;
}

// The records where the journal on the disk, replayed, and the table differ.
std::vector<std::uint32_t> differences(const BookingTable& t) {
  const journal::Books books = journal::replayBooks(kJournal);
  std::vector<std::uint32_t> out;
  for (const journal::Difference& d :
       journal::compare(books.replay.records(), t, BookingLayout(t.fields())))
    out.push_back(d.recno);
  return out;
}

// Wraps the real files and kills the process at its Nth mutating operation
// (a write, append, truncate, sync, rename, directory sync, the creation of
// a file or directory), before it runs: what a kill -9 at that moment
// leaves on the disk.
class KillingFileSystem : public io::FileSystem {
 public:
  // Kills at the Nth mutating operation from now on; 0: never.
  void killAt(long n) {
    killAt_ = n;
    count_ = 0;
  }

  std::unique_ptr<io::File> open(const std::string& path, io::OpenMode mode,
                                 io::Status& st) override {
    if (mode == io::OpenMode::Create || mode == io::OpenMode::CreateNew) step();
    auto f = real().open(path, mode, st);
    return f ? std::make_unique<KillingFile>(std::move(f), *this) : nullptr;
  }
  io::Status rename(const std::string& from, const std::string& to) override {
    step();
    return real().rename(from, to);
  }
  io::Status renameNoReplace(const std::string& from, const std::string& to) override {
    step();
    return real().renameNoReplace(from, to);
  }
  io::Status exchange(const std::string& a, const std::string& b) override {
    step();
    return real().exchange(a, b);
  }
  io::Status remove(const std::string& path) override { return real().remove(path); }
  bool exists(const std::string& path) override { return real().exists(path); }
  bool idOf(const std::string& path, io::FileId& out) override { return real().idOf(path, out); }
  std::string resolve(const std::string& path) override { return real().resolve(path); }
  std::unique_ptr<io::File> createTemporary(const std::string& target, std::string& name,
                                            io::Status& st) override {
    step();
    auto f = real().createTemporary(target, name, st);
    return f ? std::make_unique<KillingFile>(std::move(f), *this) : nullptr;
  }
  void removeStaleTemporaries(const std::string& dir, std::uint64_t maxSize) override {
    real().removeStaleTemporaries(dir, maxSize);
  }
  io::Status matchAccess(io::File& f, const std::string& model) override {
    auto* k = dynamic_cast<KillingFile*>(&f);
    return real().matchAccess(k ? k->inner() : f, model);
  }
  io::Status syncDirectory(const std::string& path) override {
    step();
    return real().syncDirectory(path);
  }
  io::Status createDirectory(const std::string& path, const std::string& model) override {
    step();
    return real().createDirectory(path, model);
  }
  io::Status removeDirectory(const std::string& path) override {
    return real().removeDirectory(path);
  }
  io::Status list(const std::string& dir, std::vector<std::string>& names) override {
    return real().list(dir, names);
  }

  void step() {
    if (++count_ == killAt_) std::raise(SIGKILL);
  }

 private:
  class KillingFile : public io::File {
   public:
    KillingFile(std::unique_ptr<io::File> inner, KillingFileSystem& fs)
        : inner_(std::move(inner)), fs_(fs) {}
    io::File& inner() { return *inner_; }
    std::uint64_t size() override { return inner_->size(); }
    io::FileId id() override { return inner_->id(); }
    bool regular() override { return inner_->regular(); }
    io::Status append(const void* data, std::size_t n) override {
      fs_.step();
      return inner_->append(data, n);
    }
    io::Status lockShared(bool wait) override { return inner_->lockShared(wait); }
    io::Status unlock() override { return inner_->unlock(); }
    io::Status readAll(std::vector<char>& out) override { return inner_->readAll(out); }
    io::Status readAt(void* data, std::size_t n, std::uint64_t offset, std::size_t& got) override {
      return inner_->readAt(data, n, offset, got);
    }
    io::Status writeAt(const void* data, std::size_t n, std::uint64_t offset) override {
      fs_.step();
      return inner_->writeAt(data, n, offset);
    }
    io::Status truncate(std::uint64_t size) override {
      fs_.step();
      return inner_->truncate(size);
    }
    io::Status sync() override {
      fs_.step();
      return inner_->sync();
    }
    io::Status lockExclusive() override { return inner_->lockExclusive(); }

   private:
    std::unique_ptr<io::File> inner_;
    KillingFileSystem& fs_;
  };
  static io::FileSystem& real() { return io::realFileSystem(); }
  long killAt_ = 0;
  long count_ = 0;
};

// What a kill leaves past the counted records is the program's own append:
// dropped alone, never kept as a stranger's.
void expectNoCopyKept(const BookingTable& t) {
  if (const auto& tail = t.uncountedTail()) {
    EXPECT_EQ(tail->keptIn, "");
  }
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find("GERETTET"), std::string::npos) << e.path();
}

class LedgerModel : public ::testing::Test {
 protected:
  // The books of a first run: a new table and journal.
  void freshBooks() {
    std::filesystem::remove(kTable);
    std::filesystem::remove(kJournal);
    // The note of the books before would name an end these new books lack.
    std::filesystem::remove(journal::kEndNoteName);
    BookingTable t(storage.environment());
    ASSERT_TRUE(createBookingTable(storage.environment(), t, kTable));
    journal::Journal j(kJournal, "1.0", fixedTime);
    Ledger ledger(t, &j);
    ASSERT_TRUE(ledger.start());
    const SystemData sys;
    ledger.endRun(sys, sys, [] { return true; });
  }

  test::TempDir dir;
  test::StorageContext storage;
};

// Without kills: after every call and its key-wait sync the table holds what
// the calls made of it, and the journal on the disk tells exactly that.
TEST_F(LedgerModel, EveryCallLeavesAJournalThatReplaysToTheTable) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Session s = sessionOf(seed, 40);
    freshBooks();
    BookingTable t(storage.environment());
    ASSERT_TRUE(t.open(kTable));
    journal::Journal j(kJournal, "1.0", fixedTime);
    Ledger ledger(t, &j);
    const auto report = ledger.start();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->interrupted);
    EXPECT_EQ(report->outsideChanges, 0u);
    for (std::size_t i = 0; i < s.ops.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i));
      perform(ledger, s.ops[i]);
      ledger.sync();
      Model expected;
      for (std::size_t k = 0; k <= i; ++k)
        applyTo(expected, s.ops[k]);
      ASSERT_EQ(modelOf(t), expected);
      ASSERT_EQ(differences(t), std::vector<std::uint32_t>{});
    }
    const SystemData sys;
    ledger.endRun(sys, sys, [] { return true; });
    t.close();
  }
}

// A kill between two calls, or inside any file operation of the table: the
// next start finds the books of the last key wait (or the next call's,
// when the kill came after its record reached the file) and records no
// interruption a kill at a key wait could not have made; after the start
// the journal replays to the table.
TEST_F(LedgerModel, KillsBetweenAndInsideCallsLeaveBooksTheJournalExplains) {
  std::mt19937 pick(2027);
  int runs = 0, insideFileOps = 0;
  for (unsigned seed = 100; seed < 160; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int length = 8 + static_cast<int>(pick() % 30);
    const Session s = sessionOf(seed, length);
    freshBooks();
    const std::size_t killedIn = pick() % s.ops.size();
    // 0: before the call's sync, 1: after it, 2..: at that mutating file
    // operation of the table counted from the call's start.
    const long where = static_cast<long>(pick() % 8);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      KillingFileSystem fs;
      BookingTable t(storage.environment(), fs);
      if (!t.open(kTable)) ::_exit(2);
      journal::Journal j(kJournal, "1.0", fixedTime);
      Ledger ledger(t, &j);
      if (!ledger.start()) ::_exit(3);
      for (std::size_t i = 0; i < s.ops.size(); ++i) {
        if (i == killedIn && where >= 2) fs.killAt(where - 1);
        perform(ledger, s.ops[i]);
        if (i == killedIn && where == 0) std::raise(SIGKILL);
        ledger.sync();
        if (i == killedIn) std::raise(SIGKILL);
      }
      ::_exit(4);
    }
    const int status = test::waitChild(pid);
    ASSERT_EQ(status, -SIGKILL);
    ++runs;
    if (where >= 2) ++insideFileOps;
    auto booksAfter = [&](std::size_t calls) {
      Model m;
      for (std::size_t k = 0; k < calls; ++k)
        applyTo(m, s.ops[k]);
      return m;
    };
    // As the program starts: the ledger judges the table's open.
    BookingTable t(storage.environment());
    journal::Journal j(kJournal, "1.0", fixedTime);
    Ledger ledger(t, &j);
    ASSERT_TRUE(t.open(kTable));
    expectNoCopyKept(t);
    const Model found = modelOf(t);
    const Model synced = booksAfter(killedIn), next = booksAfter(killedIn + 1);
    if (where == 1)
      EXPECT_EQ(found, next);
    else
      EXPECT_TRUE(found == synced || found == next) << "a state no key wait had";
    const auto report = ledger.start();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->keptTail);
    EXPECT_TRUE(report->interrupted);
    EXPECT_EQ(report->outsideChanges, 0u);
    // The records the killed call changed before its key wait are the only
    // ones an interruption may name; a reorganisation names none, as its
    // packed table is the one the journal tells or the one before it.
    const Op& op = s.ops[killedIn];
    const bool touchedOne = op.kind == Op::New || op.kind == Op::Change || op.kind == Op::Delete;
    if (where == 1 || found == synced || !touchedOne)
      EXPECT_EQ(report->interruptedRecords, 0u) << "an interruption that did not happen";
    else
      EXPECT_LE(report->interruptedRecords, 1u);
    EXPECT_EQ(differences(t), std::vector<std::uint32_t>{});
    const SystemData sys;
    ledger.endRun(sys, sys, [] { return true; });
  }
  EXPECT_EQ(runs, 60);
  EXPECT_GT(insideFileOps, 10);
}

// A rate changed and changed back within one run: each change is in the
// journal when the dialog stores it, so the rate a booking was made at is
// known; ENDE records only what changed after that.
TEST_F(LedgerModel, EachRateChangeIsRecordedWhenStored) {
  freshBooks();
  BookingTable t(storage.environment());
  ASSERT_TRUE(t.open(kTable));
  journal::Journal j(kJournal, "1.0", fixedTime);
  Ledger ledger(t, &j);
  ASSERT_TRUE(ledger.start());
  SystemData loaded;
  loaded.rates[2] = Number::integer(19);
  SystemData sys = loaded;
  sys.rates[2] = Number::computed(16, 1);
  ledger.systemDataChanged(loaded, sys);
  ledger.newBooking(
      [&] { appendBooking(t, *Date::fromYmd(2026, 3, 2), 1, "ZU 16", 116, 100, 16, 3); });
  ledger.sync();
  SystemData back = sys;
  back.rates[2] = Number::integer(19);
  ledger.systemDataChanged(sys, back);
  ledger.systemDataChanged(back, back);  // nothing changed: nothing recorded
  back.sourceName(1) = "LADEN";
  ledger.endRun(loaded, back, [] { return true; });
  t.close();
  std::vector<std::string> changes;
  std::ifstream in(kJournal);
  for (std::string line, why; std::getline(in, line);)
    if (const auto e = journal::parseLine(line, why); e && e->kind == journal::Kind::SystemData)
      for (const journal::VariableChange& v : e->variables)
        changes.push_back(v.name + " " + v.before + " -> " + v.after);
  EXPECT_EQ(changes,
            (std::vector<std::string>{"KM3 19 -> 16.0", "KM3 16.0 -> 19", "KAS1  -> LADEN"}));
}

// A full disk at any file change of the table: the call or its key-wait
// sync fails, and the journal never tells what the table did not reach. The
// next start names no booking that never was.
TEST_F(LedgerModel, AFullDiskAtAnyTableWriteKeepsTheJournalBehindTheTable) {
  const Session s = sessionOf(31, 14);
  long total = 0;
  for (long failAt = 1; total == 0 || failAt <= total; ++failAt) {
    SCOPED_TRACE("disk full at table change " + std::to_string(failAt));
    freshBooks();
    Model synced;
    std::size_t calls = 0;
    {
      test::FailingFileSystem fs(io::realFileSystem(), failAt, ENOSPC, true);
      BookingTable t(storage.environment(), fs);
      ASSERT_TRUE(t.open(kTable));
      journal::Journal j(kJournal, "1.0", fixedTime);
      Ledger ledger(t, &j);
      ASSERT_TRUE(ledger.start());
      try {
        for (const Op& op : s.ops) {
          perform(ledger, op);
          ledger.sync();
          synced = modelOf(t);
          ++calls;
        }
        const SystemData sys;
        ledger.endRun(sys, sys, [] { return true; });
        t.close();
      } catch (const ProgramEnd&) {
      }
      if (!fs.fired()) total = fs.mutations();
      if (!fs.fired()) break;
    }
    BookingTable t(storage.environment());
    ASSERT_TRUE(t.open(kTable));
    const Model found = modelOf(t);
    Model next = synced;
    if (calls < s.ops.size()) applyTo(next, s.ops[calls]);
    ASSERT_TRUE(found == synced || found == next);
    journal::Journal j(kJournal, "1.0", fixedTime);
    Ledger ledger(t, &j);
    const auto report = ledger.start();
    ASSERT_TRUE(report);
    if (found == synced) {
      EXPECT_EQ(report->interruptedRecords, 0u) << "an interruption for a change that never was";
    }
    EXPECT_EQ(differences(t), std::vector<std::uint32_t>{});
    const SystemData sys;
    ledger.endRun(sys, sys, [] { return true; });
  }
  EXPECT_GT(total, 20);
}

// Bytes past the table's counted records, met at the next start: dropped
// alone only where the journal says a run was going (its own append, killed
// before the count); otherwise the file as found is kept in a copy that
// counts the whole record in, the start says so, and a booking the journal's
// end entry had counted is recorded as changed outside.
TEST_F(LedgerModel, AnUncountedTailIsDroppedAloneOnlyAfterARunThatDidNotEnd) {
  enum class LastRun { Ended, Going, TornLastLine, DamagedLastLine, NoJournal };
  enum class Past { Undercounted, AnotherRecord, StartOfARecord };
  struct Case {
    const char* what;
    LastRun run;
    Past past;
    bool kept;
    std::uint32_t outside;
  };
  const std::vector<Case> cases{
      {"header undercounted after ENDE", LastRun::Ended, Past::Undercounted, true, 1},
      {"a record nobody counted after ENDE", LastRun::Ended, Past::AnotherRecord, true, 0},
      {"the start of a record after ENDE", LastRun::Ended, Past::StartOfARecord, true, 0},
      {"a killed append", LastRun::Going, Past::AnotherRecord, false, 0},
      {"a killed append, torn", LastRun::Going, Past::StartOfARecord, false, 0},
      {"a killed append and entry", LastRun::TornLastLine, Past::AnotherRecord, false, 0},
      {"a record, and a damaged journal", LastRun::DamagedLastLine, Past::AnotherRecord, true, 0},
      {"a record, no journal yet", LastRun::NoJournal, Past::AnotherRecord, true, 0},
      {"the start of a record, no journal yet", LastRun::NoJournal, Past::StartOfARecord, false, 0},
  };
  const std::string copy = "EA-GERETTET-" + storage.today.stored() + ".DBF";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshBooks();
    std::filesystem::remove(copy);
    {
      BookingTable t(storage.environment());
      journal::Journal j(kJournal, "1.0", fixedTime);
      Ledger ledger(t, &j);
      ASSERT_TRUE(t.open(kTable));
      ASSERT_TRUE(ledger.start());
      for (const char* text : {"P1", "P2"}) {
        ledger.newBooking(
            [&] { appendBooking(t, *Date::fromYmd(2026, 12, 22), 1, text, 10, 10, 0, 1); });
        ledger.sync();
      }
      // Not ended: as a kill at the key wait leaves the run.
      if (c.run != LastRun::Going && c.run != LastRun::TornLastLine) {
        const SystemData sys;
        ledger.endRun(sys, sys, [] { return true; });
      }
    }
    std::string journalBytes = test::readFile(kJournal);
    if (c.run == LastRun::TornLastLine) journalBytes += "{\"nr\":9,\"art\":\"ne";
    if (c.run == LastRun::DamagedLastLine)
      journalBytes[journalBytes.rfind("\"nr\":") + 5] ^= 1;  // its number: the hash no longer holds
    test::writeFile(kJournal, journalBytes);
    if (c.run == LastRun::NoJournal) std::filesystem::remove(kJournal);

    std::string table = test::readFile(kTable);
    ASSERT_EQ(table.size(), test::bookingRecordOffset(3) + 1);
    const std::string record2 =
        table.substr(test::bookingRecordOffset(2), test::kBookingRecordBytes);
    std::string stranger = record2;
    stranger.replace(stranger.find("P2"), 2, "P3");
    switch (c.past) {
      case Past::Undercounted:
        table[4] = 1;
        break;
      case Past::AnotherRecord:
        table.insert(table.size() - 1, stranger);
        break;
      case Past::StartOfARecord:
        table.replace(table.size() - 1, 1, stranger.substr(0, 9));
        break;
    }
    test::writeFile(kTable, table);
    const std::uint32_t counted = c.past == Past::Undercounted ? 1 : 2;

    BookingTable t(storage.environment());
    journal::Journal j(kJournal, "1.0", fixedTime);
    Ledger ledger(t, &j);
    ASSERT_TRUE(t.open(kTable));
    ASSERT_EQ(t.recCount(), counted);
    // Cut at once to the counted records.
    EXPECT_EQ(test::readFile(kTable).size(), test::bookingRecordOffset(counted + 1) + 1);
    const auto report = ledger.start();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->keptTail.has_value(), c.kept);
    EXPECT_EQ(std::filesystem::exists(copy), c.kept);
    EXPECT_EQ(report->outsideChanges, c.outside);
    if (c.kept) {
      EXPECT_EQ(report->keptTail.value_or(""), copy);
      EXPECT_EQ(report->keptBooking, c.past != Past::StartOfARecord);
      // The copy is the file as found; its header counts a whole record.
      const std::string kept = test::readFile(copy);
      EXPECT_EQ(kept.substr(32), table.substr(32));
      if (c.past != Past::StartOfARecord) {
        BookingTable found(storage.environment());
        ASSERT_TRUE(found.open(copy));
        ASSERT_EQ(found.recCount(), counted + 1);
        found.goBottom();
        EXPECT_EQ(found.text("TEXT").substr(0, 2), c.past == Past::Undercounted ? "P2" : "P3");
      }
    }
    // After the start the journal tells the table as it stands.
    EXPECT_EQ(differences(t), std::vector<std::uint32_t>{});
  }
}

#if defined(__x86_64__)

// --- a kill at every file change of a session, the journal's included ---

enum class Moment { Before, After, Torn };

// Whether the call the child enters changes a file (writes to the standard
// streams left out); `tearable`: a write of more than one byte.
bool changesAFile(const user_regs_struct& r, bool& tearable) {
  tearable = false;
  switch (r.orig_rax) {
    case SYS_write:
    case SYS_pwrite64:
      tearable = r.rdx > 1;
      return r.rdi > 2;
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
      return r.rdi > 2;
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_ftruncate:
    case SYS_truncate:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_link:
    case SYS_linkat:
    case SYS_creat:
    case SYS_fallocate:
    case SYS_sync_file_range:
      return true;
    case SYS_open:
      return (r.rsi & (O_CREAT | O_TRUNC)) != 0;
    case SYS_openat:
      return (r.rdx & (O_CREAT | O_TRUNC)) != 0;
    default:
      return false;
  }
}

// Runs `session` in a traced child and kills it before, after or in the
// middle of (half its bytes written) its `target`th file-changing system
// call; false when the session ended before that call.
bool killAt(long target, Moment moment, const std::function<void()>& session) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    std::raise(SIGSTOP);
    session();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  long seen = 0;
  bool inCall = false, counted = false;
  long signal = 0;
  const auto kill = [&] {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return true;
  };
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(signal));
    signal = 0;
    if (::waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) return false;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);
      continue;
    }
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (!inCall) {
      inCall = true;
      bool tearable = false;
      counted = changesAFile(regs, tearable) && ++seen == target;
      if (!counted) continue;
      if (moment == Moment::Before || (moment == Moment::Torn && !tearable)) return kill();
      if (moment == Moment::Torn) {
        regs.rdx /= 2;
        ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
      }
    } else {
      inCall = false;
      if (counted) return kill();
    }
  }
}

// The text DAT.MEM holds for KM1, and the last one the journal gives it.
std::string storedRate(const Environment& env) {
  SystemData sys;
  loadSystemData(env, sys, "DAT.MEM");
  for (const auto& [name, text] : systemDataTexts(sys))
    if (name == "KM1") return text;
  return "";
}
std::string journaledRate() {
  std::istringstream in(test::readFile(kJournal));
  std::string line, why, rate;
  while (std::getline(in, line))
    if (auto e = journal::parseLine(line, why); e && e->kind == journal::Kind::SystemData)
      for (const journal::VariableChange& v : e->variables)
        if (v.name == "KM1") rate = v.after;
  return rate;
}

class KillLoop : public LedgerModel, public ::testing::WithParamInterface<Moment> {
 protected:
  // The books before the session: two bookings, DAT.MEM with KM1 7, ended.
  void prepare() {
    freshBooks();
    BookingTable t(storage.environment());
    ASSERT_TRUE(t.open(kTable));
    journal::Journal j(kJournal, "1.0", fixedTime);
    Ledger ledger(t, &j);
    ASSERT_TRUE(ledger.start());
    for (const Op& op : before_) {
      perform(ledger, op);
      ledger.sync();
    }
    SystemData sys;
    sys.rates[0] = Number::integer(7);
    ledger.endRun(SystemData{}, sys,
                  [&] { return saveSystemData(storage.environment(), sys, "DAT.MEM"); });
  }

  // The session the child runs: bookings, a change, two deletions, the
  // reorganisation, one more booking, each with its key-wait sync, then
  // ENDE with a changed rate and the table closed.
  void session() {
    BookingTable t(storage.environment());
    if (!t.open(kTable)) ::_exit(2);
    journal::Journal j(kJournal, "1.0", fixedTime);
    Ledger ledger(t, &j);
    if (!ledger.start()) ::_exit(3);
    for (std::size_t i = 0; i < ops_.size(); ++i) {
      perform(ledger, ops_[i]);
      ledger.sync();
      progress_->confirmed = i + 1;
    }
    SystemData loaded, now;
    loadSystemData(storage.environment(), loaded, "DAT.MEM");
    now = loaded;
    now.rates[0] = Number::integer(19);
    ledger.endRun(loaded, now,
                  [&] { return saveSystemData(storage.environment(), now, "DAT.MEM"); });
    t.close();
  }

  Model booksAfter(std::size_t calls) const {
    Model m;
    for (const Op& op : before_)
      applyTo(m, op);
    for (std::size_t k = 0; k < calls; ++k)
      applyTo(m, ops_[k]);
    return m;
  }

  // The next start after the kill, and the checker after it.
  void checkNextStart() {
    const std::size_t confirmed = progress_->confirmed;
    const Model synced = booksAfter(confirmed);
    const bool inCall = confirmed < ops_.size();
    const Model next = inCall ? booksAfter(confirmed + 1) : synced;
    BookingTable t(storage.environment());
    journal::Journal j(kJournal, "1.0", fixedTime);
    Ledger ledger(t, &j);
    ASSERT_TRUE(t.open(kTable));
    expectNoCopyKept(t);
    const Model found = modelOf(t);
    ASSERT_TRUE(found == synced || found == next) << "a booking a key wait confirmed is lost";
    SystemData stored;
    loadSystemData(storage.environment(), stored, "DAT.MEM");
    const auto report = ledger.start({}, &stored);
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->keptTail);
    EXPECT_EQ(report->outsideChanges, 0u);
    const bool touchesOne = inCall && ops_[confirmed].kind != Op::Reorganise;
    if (found == synced || !touchesOne) {
      EXPECT_EQ(report->interruptedRecords, 0u) << "an interruption that did not happen";
    } else {
      EXPECT_LE(report->interruptedRecords, 1u);
    }
    const Model afterStart = modelOf(t);
    EXPECT_TRUE(afterStart == synced || afterStart == next);
    EXPECT_EQ(differences(t), std::vector<std::uint32_t>{});
    EXPECT_EQ(storedRate(storage.environment()), journaledRate())
        << "DAT.MEM holds a rate the journal does not";
    const SystemData sys;
    ledger.endRun(sys, sys, {});
    t.close();
    const std::string command = std::string(TAVO3_PRUEFEN) + " . >checker.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << test::readFile("checker.txt");
  }

  struct Progress {
    std::size_t confirmed = 0;
  };
  Progress* progress_ = nullptr;
  const std::vector<Op> before_{{Op::New, 0, "P1", 1, 1, 10.0}, {Op::New, 0, "P2", 4, 2, -5.5}};
  const std::vector<Op> ops_{
      {Op::New, 0, "A", 1, 1, 12.5},    {Op::New, 0, "B", 2, 2, 3.0},
      {Op::New, 0, "C", 1, 3, 7.0},     {Op::Change, 3, "B2", 2, 2, 4.0},
      {Op::Delete, 2, "", 1, 1, 0},     {Op::Delete, 4, "", 1, 1, 0},
      {Op::Reorganise, 0, "", 1, 1, 0}, {Op::New, 0, "D", 3, 1, 99.99},
  };

  void SetUp() override {
    void* page = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    progress_ = new (page) Progress;
  }
  void TearDown() override { ::munmap(progress_, sizeof(Progress)); }
};

TEST_P(KillLoop, EveryFileChangeOfASessionLeavesBooksTheNextStartExplains) {
  int runs = 0;
  for (long target = 1;; ++target) {
    SCOPED_TRACE("killed at file change " + std::to_string(target));
    prepare();
    progress_->confirmed = 0;
    if (!killAt(target, GetParam(), [&] { session(); })) break;
    ++runs;
    checkNextStart();
    if (HasFailure()) break;
  }
  std::printf("%d runs, each killed at one file change\n", runs);
  EXPECT_GT(runs, 30);
}

INSTANTIATE_TEST_SUITE_P(Moments, KillLoop,
                         ::testing::Values(Moment::Before, Moment::After, Moment::Torn));

#endif

}  // namespace
}  // namespace tavo3
