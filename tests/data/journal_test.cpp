// The change journal's core: the line and its hash rule, and the start of a
// run over books without a journal, after an outside change, after a cut
// last line and over a damaged journal.
#include "data/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/storage_context.h"
#include "support/story_helpers.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using journal::Kind;

TEST(JournalLine, HashCoversTheLineWithoutItsPruefwertKey) {
  journal::Entry e;
  e.nr = 7;
  e.zeit = "2026-12-24T09:15:02.125+01:00";
  e.kind = Kind::Change;
  e.satz = 3;
  e.vorher = journal::Booking{{"2026-12-24", "1", "BÜRO", "-114.00", "-100.00", "-14.00", "3"}};
  e.nachher = e.vorher;
  e.nachher->fields[journal::Booking::TEXT] = "BÜROBEDARF";
  e.vorgaenger = journal::kNoPredecessor;
  const std::string line = journal::toLine(e);
  const std::string key = ",\"pruefwert\":\"";
  const std::size_t at = line.rfind(key);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(line.substr(at + key.size(), 64), e.pruefwert);
  EXPECT_EQ(journal::sha256Hex(line.substr(0, at) + "}"), e.pruefwert);
  EXPECT_EQ(line.substr(0, 40), "{\"nr\":7,\"zeit\":\"2026-12-24T09:15:02.125+");

  std::string why;
  const auto back = journal::parseLine(line, why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->kind, Kind::Change);
  EXPECT_EQ(back->nachher, e.nachher);
  EXPECT_EQ(back->pruefwert, e.pruefwert);
  const auto h = journal::checkHash(line);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->stated, h->computed);

  std::string edited = line;
  edited.replace(edited.find("BÜROBEDARF"), 4, "BURO");
  EXPECT_NE(journal::checkHash(edited)->computed, e.pruefwert);
  EXPECT_FALSE(journal::checkHash(line.substr(0, line.size() - 10)));
}

class JournalStart : public test::StorageFixture {
 protected:
  void SetUp() override {
    test::writeBookings(dir.path(), {{2026, 1, 2, 1, "ERLOES", 100, 100, 0, 1},
                                     {2026, 1, 3, 1, "MIETE", -50, -50, 0, 1, true}});
    ASSERT_TRUE(table.open("EA.DBF"));
  }
  std::string journalPath() const { return (dir.path() / "EAPROT.LOG").string(); }
  std::string journalText() const { return test::readFile(dir.path() / "EAPROT.LOG"); }
  journal::StartReport startAndEnd() {
    journal::Journal j(journalPath(), "1.21", [] { return "2026-01-05T10:00:00.000+01:00"; });
    auto report = j.start(table);
    j.end(table);
    return report;
  }
  std::size_t replayedRecords() {
    auto books = journal::replayBooks(journalPath());
    EXPECT_FALSE(books.fault) << books.fault->why;
    return books.replay.records().size();
  }
};

TEST_F(JournalStart, TakesOverExistingBooksThenStartsCheaply) {
  const auto first = startAndEnd();
  EXPECT_TRUE(first.tookOver);
  const std::string text = journalText();
  EXPECT_NE(text.find("\"art\":\"uebernahme\",\"satz\":2"), std::string::npos);
  EXPECT_NE(text.find("\"markiert\":true"), std::string::npos);
  const auto second = startAndEnd();
  EXPECT_FALSE(second.tookOver);
  EXPECT_FALSE(second.interrupted);
  EXPECT_EQ(second.outsideChanges, 0u);
  EXPECT_EQ(replayedRecords(), 2u);
}

TEST_F(JournalStart, RecordsAnOutsideChangeAndAnInterruptedRun) {
  startAndEnd();
  table.goTop();
  table.store("TEXT", std::string_view("ANDERS"));
  table.sync();
  const auto outside = startAndEnd();
  EXPECT_EQ(outside.outsideChanges, 1u);
  EXPECT_NE(journalText().find("\"art\":\"fremdaenderung\",\"satz\":1"), std::string::npos);

  {
    journal::Journal j(journalPath(), "1.21");
    j.start(table);  // and no end
  }
  const auto after = startAndEnd();
  EXPECT_TRUE(after.interrupted);
  EXPECT_EQ(after.interruptedRecords, 0u);
  EXPECT_EQ(replayedRecords(), 2u);
}

// The digest in start and end entries is XXH3 over the records' bytes one
// after the other; taken over the pieces they lie in memory, it must stay
// that, also with records appended in this run (which lie apart), or every
// journal written before would read as an outside change.
TEST_F(JournalStart, TheTableDigestIsThatOfAllRecordBytesInOrder) {
  for (int i = 0; i < 3; ++i) {
    table.appendBlank();
    table.store("TEXT", std::string_view(i == 1 ? "NEU" : "ANDERS"));
  }
  std::string bytes;
  for (std::uint32_t r = 1; r <= table.recCount(); ++r)
    bytes += table.recordBytes(r);
  ASSERT_EQ(bytes.size(), 5u * 67u);
  EXPECT_EQ(journal::recordsDigest(table), journal::recordsDigest(bytes));
  bytes[3 * 67 + 5] ^= 1;
  EXPECT_NE(journal::recordsDigest(table), journal::recordsDigest(bytes));
}

// A first start killed before its takeover reached the file leaves an empty
// journal, or only the start of its first line: the books are still taken
// over at the next start, not recorded as an interrupted action.
TEST_F(JournalStart, AFirstStartKilledBeforeItsTakeoverWasWrittenIsTakenOverAgain) {
  for (const std::string left : {"", "{\"nr\":1,\"zeit\":\"2026"}) {
    SCOPED_TRACE("journal left: \"" + left + "\"");
    std::ofstream(journalPath(), std::ios::binary | std::ios::trunc) << left;
    const auto report = startAndEnd();
    EXPECT_TRUE(report.tookOver);
    EXPECT_FALSE(report.interrupted);
    EXPECT_EQ(report.cut, !left.empty());
    const auto lines = test::readFile(dir.path() / "EAPROT.LOG");
    EXPECT_EQ(lines.find("\"art\":\"abbruch\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"art\":\"uebernahme\",\"satz\":2"), std::string::npos) << lines;
    EXPECT_EQ(replayedRecords(), 2u);
  }
}

// Killed after part of the takeover reached the file: the next start takes
// the rest over.
TEST_F(JournalStart, ATakeoverCutShortGoesOnWithTheRemainingBooks) {
  startAndEnd();
  const std::string whole = journalText();
  std::ofstream(journalPath(), std::ios::binary | std::ios::trunc)
      << whole.substr(0, whole.find('\n') + 1);
  const auto report = startAndEnd();
  EXPECT_TRUE(report.tookOver);
  const std::string text = journalText();
  EXPECT_NE(
      text.find(
          "\"nr\":2,\"zeit\":\"2026-01-05T10:00:00.000+01:00\",\"art\":\"uebernahme\",\"satz\":2"),
      std::string::npos)
      << text;
  // The interrupted first start is said, without a record to explain.
  EXPECT_TRUE(report.interrupted);
  EXPECT_EQ(report.interruptedRecords, 0u);
  EXPECT_EQ(text.find("\"art\":\"abbruch\",\"satz\":2"), std::string::npos) << text;
  EXPECT_EQ(replayedRecords(), 2u);
}

TEST_F(JournalStart, CutsATornLastLineAndSaysWhatWasCut) {
  startAndEnd();
  const std::string whole = journalText();
  std::ofstream(journalPath(), std::ios::binary | std::ios::trunc) << whole << "{\"nr\":99,\"zei";
  const auto report = startAndEnd();
  EXPECT_TRUE(report.cut);
  EXPECT_TRUE(report.interrupted);
  const std::string text = journalText();
  EXPECT_EQ(text.substr(0, whole.size()), whole);
  EXPECT_NE(text.find("\"abgeschnitten\":\"{\\\"nr\\\":99,\\\"zei\",\"laenge\":13"),
            std::string::npos)
      << text;
  EXPECT_EQ(replayedRecords(), 2u);
}

TEST_F(JournalStart, ADamagedJournalIsKeptAsItIsAndContinuedInANewFile) {
  startAndEnd();
  std::string text = journalText();
  text[text.size() - 5] = text[text.size() - 5] == 'a' ? 'b' : 'a';  // in the last pruefwert
  std::ofstream(journalPath(), std::ios::binary | std::ios::trunc) << text;
  const auto report = startAndEnd();
  ASSERT_TRUE(report.damagedFile);
  EXPECT_EQ(*report.damagedFile, "EAPROT01.LOG");
  EXPECT_EQ(test::readFile(dir.path() / "EAPROT01.LOG"), text);
  const auto first = journal::readFirstEntry(journalPath());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, Kind::Continuation);
  EXPECT_EQ(first->datei, "EAPROT01.LOG");
  EXPECT_EQ(first->letzte_nr, 3u);  // two takeovers and the start
  EXPECT_EQ(replayedRecords(), 2u);
}

// The aside name is taken by a rename that cannot replace: a name already
// there, even a link to nothing (which an existence check passes over), is
// kept, and the damaged journal takes the next number.
TEST_F(JournalStart, ADamagedJournalNeverReplacesWhatHasItsAsideName) {
  startAndEnd();
  std::string text = journalText();
  text[text.size() - 5] = text[text.size() - 5] == 'a' ? 'b' : 'a';
  std::ofstream(journalPath(), std::ios::binary | std::ios::trunc) << text;
  const fs::path taken = dir.path() / "EAPROT01.LOG";
  fs::create_symlink(dir.path() / "nirgends", taken);
  const auto report = startAndEnd();
  ASSERT_TRUE(report.damagedFile);
  EXPECT_EQ(*report.damagedFile, "EAPROT02.LOG");
  EXPECT_TRUE(fs::is_symlink(taken));
  EXPECT_EQ(fs::read_symlink(taken), dir.path() / "nirgends");
  EXPECT_EQ(test::readFile(dir.path() / "EAPROT02.LOG"), text);
  EXPECT_EQ(journal::readFirstEntry(journalPath())->datei, "EAPROT02.LOG");
}

// A link planted as EAPROT.LOG, to a file or to nothing yet, is never
// written through: the start refuses with a German reason and the file it
// points to stays as it was (or is not made).
TEST_F(JournalStart, ALinkAsTheJournalIsRefusedAndNothingIsWrittenThroughIt) {
  const fs::path victim = dir.path() / "fremd.txt";
  for (const bool victimExists : {true, false}) {
    SCOPED_TRACE(victimExists ? "link to an empty file" : "dangling link");
    fs::remove(journalPath());
    fs::remove(victim);
    if (victimExists) std::ofstream(victim, std::ios::binary) << "";
    fs::create_symlink(victim, journalPath());
    journal::Journal j(journalPath(), "1.21");
    try {
      j.start(table);
      ADD_FAILURE() << "the start went on through the link";
    } catch (const journal::JournalError& e) {
      EXPECT_NE(std::string(e.what()).find("symbolischer Verweis"), std::string::npos) << e.what();
    }
    j.end(table);
    EXPECT_TRUE(fs::is_symlink(journalPath()));
    EXPECT_EQ(fs::exists(victim), victimExists);
    if (victimExists) {
      EXPECT_EQ(test::readFile(victim), "");
    }
  }
}

}  // namespace
}  // namespace tavo3
