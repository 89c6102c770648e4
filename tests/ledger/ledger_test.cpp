// The ledger as the one door for every change: random sequences of its calls,
// with kills between them and inside the table's file operations, and after
// each the journal replayed must give exactly the table.
#include "ledger/ledger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "books/booking_table.h"
#include "data/journal.h"
#include "data/journal_replay.h"
#include "engine/storage/file_io.h"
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

void goToRecord(Table& t, std::size_t row) {
  const auto recno = static_cast<std::uint32_t>(row + 1);
  t.locate([recno](const Table& tt) { return tt.recno() == recno; });
  ASSERT_EQ(t.recno(), recno);
}

void perform(Ledger& ledger, const Op& op) {
  Table& t = ledger.table();
  const Date date = *Date::fromYmd(2026, 1 + static_cast<int>(op.row % 12), 1 + op.source);
  switch (op.kind) {
    case Op::New:
      ledger.newBooking([&] {
        appendBooking(t, date, op.source, op.text, op.gross, op.gross, 0, op.rate);
      });
      break;
    case Op::Change:
      goToRecord(t, op.row);
      ledger.change([&] {
        t.store("TEXT", op.text);
        t.store("BRUTTO", op.gross);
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

Model modelOf(const Table& t) {
  Model m;
  const journal::RecordLayout layout(t.fields());
  for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
    const std::string_view raw = t.recordBytes(r);
    m.push_back({layout.booking(raw).fields[journal::Booking::TEXT],
                 journal::RecordLayout::marked(raw)});
  }
  return m;
}

// The records where the journal on the disk, replayed, and the table differ.
std::vector<std::uint32_t> differences(const Table& t) {
  const journal::Books books = journal::replayBooks(kJournal);
  std::vector<std::uint32_t> out;
  for (const journal::Difference& d :
       journal::compare(books.replay.records(), t, journal::RecordLayout(t.fields())))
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

class LedgerModel : public ::testing::Test {
 protected:
  // The books of a first run: a new table and journal.
  void freshBooks() {
    std::filesystem::remove(kTable);
    std::filesystem::remove(kJournal);
    Table t(storage.environment());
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
    Table t(storage.environment());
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
      Table t(storage.environment(), fs);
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
    Table t(storage.environment());
    ASSERT_TRUE(t.open(kTable));
    const Model found = modelOf(t);
    const Model synced = booksAfter(killedIn), next = booksAfter(killedIn + 1);
    if (where == 1)
      EXPECT_EQ(found, next);
    else
      EXPECT_TRUE(found == synced || found == next) << "a state no key wait had";
    journal::Journal j(kJournal, "1.0", fixedTime);
    Ledger ledger(t, &j);
    const auto report = ledger.start();
    ASSERT_TRUE(report);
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
  Table t(storage.environment());
  ASSERT_TRUE(t.open(kTable));
  journal::Journal j(kJournal, "1.0", fixedTime);
  Ledger ledger(t, &j);
  ASSERT_TRUE(ledger.start());
  SystemData loaded;
  loaded.rates[2] = Number::integer(19);
  SystemData sys = loaded;
  sys.rates[2] = Number::computed(16, 1);
  ledger.systemDataChanged(loaded, sys);
  ledger.newBooking([&] { appendBooking(t, *Date::fromYmd(2026, 3, 2), 1, "ZU 16", 116, 100, 16, 3); });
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
  EXPECT_EQ(changes, (std::vector<std::string>{"KM3 19 -> 16.0", "KM3 16.0 -> 19", "KAS1  -> LADEN"}));
}

}  // namespace
}  // namespace tavo3
