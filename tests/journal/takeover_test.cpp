// The takeover writer makes the lines on several cores and hashes the chain
// from saved states: its journal must be byte for byte the one the entry
// writer (toLine, one entry after the other) makes of the same books.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_record.h"
#include "support/failing_file_system.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/temp_dir.h"

namespace tavo3 {
namespace {

using journal::Kind;

constexpr const char* kTime = "2026-01-05T10:00:00.000+01:00";

// The takeover of records from..count as the entry writer makes it, one
// entry after the other, chained on from `number` and `hash`.
std::string takeoverByEntries(const BookingTable& table, std::uint32_t from, std::uint64_t number,
                              std::string hash) {
  const BookingLayout layout(table.fields());
  std::string lines;
  for (std::uint32_t r = from; r <= table.recCount(); ++r) {
    journal::Entry e;
    e.number = ++number;
    e.time = kTime;
    e.kind = Kind::Takeover;
    e.record = r;
    e.after = journal::journalBooking(layout, table.recordBytes(r), r);
    e.marked = BookingLayout::marked(table.recordBytes(r));
    e.previous = hash;
    lines += journal::toLine(e) + '\n';
    hash = e.hash;
  }
  return lines;
}

// Texts that take every path of the line: plain, every code page 437
// character (umlauts and the rest become UTF-8), quotes and backslashes
// that JSON escapes, control bytes, blanks at the end, nothing.
std::vector<std::string> texts() {
  std::vector<std::string> out = {"BARVERKAUF",
                                  "B\x9A"
                                  "ROBEDARF \x84\x94\x81\xE1",
                                  "SAGT \"JA\"",
                                  "C:\\KASSE\\",
                                  "TAB\tBELL\x07NL\nCR\r",
                                  "ENDE   ",
                                  "",
                                  "X"};
  for (int first = 1; first < 256; first += 20) {
    std::string t;
    for (int b = first; b < first + 20 && b < 256; ++b)
      t += static_cast<char>(b);
    out.push_back(t);
  }
  return out;
}

class Takeover : public test::StorageFixture {
 protected:
  std::string journalPath() const { return (dir.path() / "EAPROT.LOG").string(); }
  std::string journalText() const { return test::readFile(dir.path() / "EAPROT.LOG"); }
  void writeBooks(int count) {
    const std::vector<std::string> t = texts();
    std::vector<test::BookingSpec> books;
    for (int i = 0; i < count; ++i) {
      const double gross = (i % 7 == 0 ? -1 : 1) * (i % 100000) / 100.0;
      books.push_back({1990 + i % 37, 1 + i % 12, 1 + i % 28, 1 + i % 8,
                       t[static_cast<std::size_t>(i) % t.size()], gross, gross, 0.0, i % 4,
                       i % 5 == 3});
    }
    test::writeBookings(dir.path(), books);
    ASSERT_TRUE(table.open("EA.DBF"));
  }
};

TEST_F(Takeover, TheJournalIsByteForByteThatOfTheEntryWriter) {
  // More records than the writer makes ahead of the chain and more bytes
  // than one block, so its window and its blocks turn over.
  for (const int count : {1, 300, 9000}) {
    SCOPED_TRACE(count);
    std::filesystem::remove(journalPath());
    table.close();
    writeBooks(count);
    journal::Journal j(journalPath(), "1.21", [] { return kTime; });
    const auto report = j.start(table);
    EXPECT_TRUE(report.tookOver);
    const std::string written = journalText();
    const std::string expected = takeoverByEntries(table, 1, 0, journal::kNoPredecessor);
    ASSERT_GT(written.size(), expected.size());
    EXPECT_TRUE(written.compare(0, expected.size(), expected) == 0)
        << "first difference at byte "
        << std::mismatch(expected.begin(), expected.end(), written.begin()).first -
               expected.begin();
    // The start entry goes on from the last takeover's hash.
    const auto books = journal::replayBooks(journalPath());
    EXPECT_FALSE(books.fault);
    ASSERT_TRUE(books.last);
    EXPECT_EQ(books.last->kind, Kind::Start);
    EXPECT_EQ(books.last->number, static_cast<std::uint64_t>(count) + 1);
  }
}

// A takeover cut short goes on from the last whole line: the rest chains on
// from its number and hash, as the entry writer would go on.
TEST_F(Takeover, ATakeoverCutShortGoesOnFromItsLastLine) {
  writeBooks(1000);
  const std::string all = takeoverByEntries(table, 1, 0, journal::kNoPredecessor);
  std::size_t cut = 0;
  for (int line = 0; line < 400; ++line)
    cut = all.find('\n', cut) + 1;
  test::writeFile(dir.path() / "EAPROT.LOG", all.substr(0, cut));
  journal::Journal j(journalPath(), "1.21", [] { return kTime; });
  j.start(table);
  const std::string written = journalText();
  EXPECT_TRUE(written.compare(0, all.size(), all) == 0);
}

// A write that fails in the middle of a takeover (its writer thread meets
// it) ends the start with the journal's error; the file keeps whole lines
// of the takeover only, and the next start goes on from the last of them.
TEST_F(Takeover, AWriteThatFailsEndsItWithWholeLinesAndTheNextStartGoesOn) {
  writeBooks(9000);
  const std::string all = takeoverByEntries(table, 1, 0, journal::kNoPredecessor);
  long mutations = 0;
  {
    test::FailingFileSystem counting(io::realFileSystem(), -1, EIO);
    journal::Journal j(
        journalPath(), "1.21", [] { return kTime; }, counting);
    j.start(table);
    mutations = counting.mutations();
  }
  ASSERT_GT(mutations, 20) << "the takeover was not written in many blocks";
  for (const long failAt : {3L, mutations / 2}) {
    SCOPED_TRACE(failAt);
    std::filesystem::remove(journalPath());
    {
      test::FailingFileSystem failing(io::realFileSystem(), failAt, ENOSPC);
      journal::Journal j(
          journalPath(), "1.21", [] { return kTime; }, failing);
      EXPECT_THROW(j.start(table), journal::JournalError);
      EXPECT_TRUE(failing.fired());
    }
    const std::string kept = journalText();
    EXPECT_LT(kept.size(), all.size());
    EXPECT_TRUE(kept.empty() || kept.back() == '\n');
    EXPECT_EQ(all.compare(0, kept.size(), kept), 0) << "not the takeover's own lines";
    journal::Journal again(journalPath(), "1.21", [] { return kTime; });
    again.start(table);
    EXPECT_EQ(journalText().compare(0, all.size(), all), 0);
  }
}

}  // namespace
}  // namespace tavo3
