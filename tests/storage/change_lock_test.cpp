// The change lock between the program and the readers beside it (the
// checker, the exports): readers share it with each other, never with the
// program while it changes the file, and a reader that waited through a
// reorganisation reads the new file, not the one renamed away.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "storage/file_io.h"
#include "support/table_context.h"

namespace tavo3::test {
namespace {

using namespace std::chrono_literals;
using io::OpenMode;

const std::vector<FieldDef>& bookingLayout() {
  static const std::vector<FieldDef> f{
      {"DATUM", 'D', 8, 0},  {"QUELLE", 'N', 1, 0}, {"TEXT", 'C', 20, 0}, {"BRUTTO", 'N', 12, 2},
      {"NETTO", 'N', 12, 2}, {"BMWST", 'N', 12, 2}, {"MWST", 'N', 1, 0},
  };
  return f;
}

io::FileSystem& fs() {
  return io::realFileSystem();
}

// The program's side: EA.DBF opened for writing, both locks taken.
std::unique_ptr<io::File> programOpens(const std::string& path, io::Status& st) {
  auto f = fs().open(path, OpenMode::ReadWrite, st);
  if (f) st = f->lockExclusive();
  return st.ok() ? std::move(f) : nullptr;
}

// A reader that does not wait: granted, or the status it met.
io::Status readerTries(const std::string& path) {
  io::Status st;
  auto f = io::openForReading(fs(), path, 0ms, st);
  return f ? io::Status::success() : st;
}

class ChangeLock : public TableFixture {
 protected:
  void SetUp() override { writeFile("EA.DBF", "table"); }
};

TEST_F(ChangeLock, ReadersShareItWithEachOtherAndWaitForTheProgram) {
  io::Status st;
  auto program = programOpens("EA.DBF", st);
  ASSERT_TRUE(program) << st.err;
  EXPECT_EQ(readerTries("EA.DBF").err, EWOULDBLOCK);
  // A reader with patience waits that long, then gives up.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(io::openForReading(fs(), "EA.DBF", 150ms, st));
  EXPECT_EQ(st.err, EWOULDBLOCK);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);

  // A reader waiting while the program changes gets in at the key wait.
  std::atomic<bool> opened{false};
  std::thread waiting([&] {
    io::Status s;
    auto f = io::openForReading(fs(), "EA.DBF", 10s, s);
    EXPECT_TRUE(f) << s.err;
    EXPECT_TRUE(opened.load());
  });
  std::this_thread::sleep_for(50ms);
  opened = true;
  ASSERT_TRUE(program->openToReaders().ok());
  waiting.join();

  // Two readers at once; a second program is still refused by the run lock.
  auto first = io::openForReading(fs(), "EA.DBF", 0ms, st);
  auto second = io::openForReading(fs(), "EA.DBF", 0ms, st);
  ASSERT_TRUE(first && second);
  io::Status other;
  EXPECT_FALSE(programOpens("EA.DBF", other));
  EXPECT_EQ(other.err, EWOULDBLOCK);

  // The program's next change waits until both readers are done.
  std::atomic<bool> readersDone{false}, closed{false};
  std::thread change([&] {
    EXPECT_TRUE(program->closeToReaders().ok());
    EXPECT_TRUE(readersDone.load());
    closed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(closed.load());
  first.reset();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(closed.load());
  readersDone = true;
  second.reset();
  change.join();
  EXPECT_EQ(readerTries("EA.DBF").err, EWOULDBLOCK);

  // Gone with the program's file: a killed program leaves no lock behind.
  program.reset();
  EXPECT_TRUE(readerTries("EA.DBF").ok());
}

TEST_F(ChangeLock, AReaderThatWaitedThroughAReorganisationReadsTheNewFile) {
  io::Status st;
  auto old = programOpens("EA.DBF", st);
  ASSERT_TRUE(old);
  std::unique_ptr<io::File> got;
  std::thread reader([&] {
    io::Status s;
    got = io::openForReading(fs(), "EA.DBF", 10s, s);
  });
  std::this_thread::sleep_for(30ms);
  // The packed table: a new file, locked before it takes the name.
  writeFile("EA.NEW", "packed");
  auto packed = programOpens("EA.NEW", st);
  ASSERT_TRUE(packed);
  ASSERT_TRUE(fs().rename("EA.NEW", "EA.DBF").ok());
  old.reset();  // the reader may now lock the renamed-away file
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(packed->openToReaders().ok());
  reader.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id(), packed->id());
  std::vector<char> bytes;
  ASSERT_TRUE(got->readAll(bytes).ok());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "packed");
}

// The table takes the change lock at open and on the packed file, and gives
// it to readers only when asked (at a key wait, after its sync).
TEST_F(ChangeLock, TheTableHoldsItExceptWhenOpenedToReaders) {
  ASSERT_TRUE(table.create("EA.DBF", bookingLayout()).ok());
  EXPECT_EQ(readerTries("EA.DBF").err, EWOULDBLOCK);
  table.openToReaders();
  EXPECT_TRUE(readerTries("EA.DBF").ok());
  table.closeToReaders();
  EXPECT_EQ(readerTries("EA.DBF").err, EWOULDBLOCK);
  appendRecord(table, *Date::fromYmd(2026, 1, 2), 1, "A", 1, 1, 0, 1);
  must(table.markDeleted());
  appendRecord(table, *Date::fromYmd(2026, 1, 3), 1, "B", 2, 2, 0, 1);
  must(table.pack());
  EXPECT_EQ(readerTries("EA.DBF").err, EWOULDBLOCK);
  table.openToReaders();
  EXPECT_TRUE(readerTries("EA.DBF").ok());
  must(table.close());
  EXPECT_TRUE(readerTries("EA.DBF").ok());
}

}  // namespace
}  // namespace tavo3::test
