// The change journal's core: the line and its hash rule, and the start of a
// run over books without a journal, after an outside change, after a cut
// last line and over a damaged journal.
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "base/cp437.h"
#include "crafted_journal_lines.h"
#include "journal/journal_record.h"
#include "support/failing_file_system.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using journal::Kind;

TEST(JournalLine, HashCoversTheLineWithoutItsPruefwertKey) {
  journal::Entry e;
  e.number = 7;
  e.time = "2026-12-24T09:15:02.125+01:00";
  e.kind = Kind::Change;
  e.record = 3;
  e.before =
      journal::bookingFromStored({"2026-12-24", "1", "BÜRO", "-114.00", "-100.00", "-14.00", "3"});
  e.after = e.before;
  e.after->text = cp437::lit("BÜROBEDARF");
  e.previous = journal::kNoPredecessor;
  const std::string line = journal::toLine(e);
  const std::string key = ",\"pruefwert\":\"";
  const std::size_t at = line.rfind(key);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(line.substr(at + key.size(), 64), e.hash);
  EXPECT_EQ(journal::sha256Hex(line.substr(0, at) + "}"), e.hash);
  EXPECT_EQ(line.substr(0, 40), "{\"nr\":7,\"zeit\":\"2026-12-24T09:15:02.125+");

  std::string why;
  const auto back = journal::parseLine(line, why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->kind, Kind::Change);
  EXPECT_EQ(back->after, e.after);
  EXPECT_EQ(back->hash, e.hash);
  const auto h = journal::checkHash(line);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->stated, h->computed);

  std::string edited = line;
  edited.replace(edited.find("BÜROBEDARF"), 4, "BURO");
  EXPECT_NE(journal::checkHash(edited)->computed, e.hash);
  EXPECT_FALSE(journal::checkHash(line.substr(0, line.size() - 10)));
}

// The program's own lines of bookings are taken apart without the JSON
// parser; every shape near them must come out as the parser reads it (the
// same entry, or the same refusal), and the plain ones must be accepted.
TEST(JournalLine, QuickWayReadsAsTheParser) {
  using journal::Entry;
  const Booking b = journal::bookingFromStored(
      {"2026-12-24", "1", "BÜRO Ä", "-114.00", "-100.00", "-14.00", "3"});
  const auto line = [&](Kind k, bool before, bool after, std::optional<bool> marked) {
    Entry e;
    e.number = 41;
    e.time = "2026-12-24T09:15:02.125+01:00";
    e.kind = k;
    e.record = 3;
    if (before) e.before = b;
    if (after) e.after = b;
    e.marked = marked;
    e.previous = journal::kNoPredecessor;
    return journal::toLine(e);
  };
  const std::string takeover = line(Kind::Takeover, false, true, false);
  const auto edit = [](std::string l, const std::string& from, const std::string& to) {
    const std::size_t at = l.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? l : l.replace(at, from.size(), to);
  };
  const std::vector<std::pair<std::string, bool>> cases{
      // line, whether the parser takes it
      {takeover, true},
      {line(Kind::New, false, true, std::nullopt), true},
      {line(Kind::Change, true, true, std::nullopt), true},
      {line(Kind::Deletion, true, false, true), true},
      {line(Kind::Start, false, false, std::nullopt), true},
      {edit(takeover, "\"satz\":3", "\"satz\":null"), true},
      {edit(takeover, "\"nr\":41", "\"nr\": 41"), true},
      {takeover + " ", true},
      {edit(takeover, "BÜRO Ä", "BÜRO \\u00c4"), true},
      {edit(takeover, "BÜRO Ä", "B\\\"RO"), true},
      {edit(takeover, "\"nr\":41", "\"nr\":41,\"nr\":42"), true},
      {edit(takeover, "\"markiert\":false", "\"markiert\":true"), true},
      {edit(takeover, ",\"markiert\":false", ""), true},
      {edit(takeover, "\"markiert\":false", "\"markiert\":false,\"anzahl\":7"), true},
      {edit(takeover, "\"nr\":41", "\"nr\":18446744073709551615"), true},
      {edit(takeover, "\"satz\":3", "\"satz\":4294967295"), true},
      {edit(takeover, "\"DATUM\":\"2026-12-24\",\"QUELLE\":\"1\"",
            "\"QUELLE\":\"1\",\"DATUM\":\"2026-12-24\""),
       true},
      {edit(takeover, "\"nr\":41", "\"nr\":041"), false},
      {edit(takeover, "\"nr\":41", "\"nr\":18446744073709551616"), false},
      {edit(takeover, "\"nr\":41", "\"nr\":-41"), false},
      {edit(takeover, "\"nr\":41", "\"nr\":41.0"), false},
      {edit(takeover, "\"satz\":3", "\"satz\":4294967296"), false},
      {edit(takeover, "\"markiert\":false", "\"markiert\":0"), false},
      {edit(takeover, "BÜRO Ä", "BÜRO \xC4"), false},
      {edit(takeover, "BÜRO Ä", "BÜRO\tÄ"), false},
      {edit(takeover, "uebernahme", "uebernahmen"), false},
      {edit(takeover, ",\"TEXT\":\"BÜRO Ä\"", ""), false},
      {takeover.substr(0, takeover.size() - 1), false},
  };
  for (const auto& [text, taken] : cases) {
    SCOPED_TRACE(text);
    Entry quick, general;
    std::string quickWhy, generalWhy;
    const bool q = journal::parseLineInto(text, quick, quickWhy);
    const bool g = journal::parseLineGeneral(text, general, generalWhy);
    EXPECT_EQ(g, taken) << generalWhy;
    ASSERT_EQ(q, g);
    if (!g) {
      EXPECT_EQ(quickWhy, generalWhy);
      continue;
    }
    EXPECT_EQ(quick.hash, general.hash);
    EXPECT_EQ(quick.previous, general.previous);
    // Every field the line form holds.
    EXPECT_EQ(journal::toLine(quick), journal::toLine(general));
  }
  // A slot taken again keeps nothing of the line before.
  Entry slot;
  std::string why;
  ASSERT_TRUE(journal::parseLineInto(line(Kind::Start, false, false, std::nullopt), slot, why));
  slot.digest = "abc";
  ASSERT_TRUE(journal::parseLineInto(takeover, slot, why));
  Entry fresh;
  ASSERT_TRUE(journal::parseLineGeneral(takeover, fresh, why));
  EXPECT_EQ(journal::toLine(slot), journal::toLine(fresh));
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
  EXPECT_EQ(first->file, "EAPROT01.LOG");
  EXPECT_EQ(first->lastNumber, 3u);  // two takeovers and the start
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
  EXPECT_EQ(journal::readFirstEntry(journalPath())->file, "EAPROT02.LOG");
}

// Every crafted line, chained after a sound journal: the reader names it
// by its line number (as a fault of the chain or a misfit of the replay),
// and the start goes on from it, never crashing, aborting or growing a
// model to the size a line states. The journal the start leaves behind is
// sound and tells the table as it is.
TEST_F(JournalStart, NoCraftedLineCrashesTheReaderOrTheStart) {
  for (const test::CraftedLine& c : test::craftedLines()) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path() / "EAPROT.LOG");
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (journal::isAsideName(e.path().filename().string())) fs::remove(e.path());
    startAndEnd();
    const auto sound = journal::readJournal(journalPath(), {}, true);
    ASSERT_TRUE(sound.last);
    std::string previous = sound.last->hash;
    const std::uint64_t lineNo = sound.last->number + 1;
    std::ofstream(journalPath(), std::ios::binary | std::ios::app)
        << test::sealedLine(lineNo, c.members, previous) << '\n';

    std::vector<std::string> said;  // what the reader and the replay say of the line
    journal::Replay replay(2);
    const auto read = journal::readJournal(
        journalPath(),
        [&](const journal::ChainFile&, std::uint64_t line, const journal::Entry& e, bool) {
          std::string why;
          if (!replay.apply(e, why) && line == lineNo) said.push_back(why);
        },
        false);
    for (const journal::Fault& f : read.faults)
      if (f.line == lineNo) said.push_back(f.why);
    if (c.finding) {
      ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
      EXPECT_NE(said[0].find(c.finding), std::string::npos) << said[0];
    } else {
      EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
    }
    EXPECT_LE(replay.records().size(), 2u);

    const auto report = startAndEnd();
    EXPECT_FALSE(report.outsideChanges) << "no record differs from the table";
    EXPECT_EQ(replayedRecords(), 2u);
    const auto again = startAndEnd();
    EXPECT_FALSE(again.interrupted);
    EXPECT_EQ(again.outsideChanges, 0u);
  }
}

// A line longer than the limit is a fault of its own, passed over without
// being held; the lines after it are still read. As the last line it is no
// torn line the program wrote: the start keeps the journal aside.
TEST_F(JournalStart, ALineLongerThanTheLimitIsAFaultAndNeverHeld) {
  startAndEnd();
  const std::string whole = journalText();
  const std::size_t lines = static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n'));
  const std::string longLine = "{\"nr\":" + std::string(5000, '7') + "}";
  std::ofstream(journalPath(), std::ios::binary | std::ios::app)
      << longLine << "\n"
      << whole.substr(0, whole.find('\n') + 1) << longLine.substr(0, 3000);
  journal::ReadOptions small;
  small.maxLine = 1000;
  std::vector<std::uint64_t> seen;
  const auto r = journal::readChain(
      journalPath(), {},
      [&](std::uint64_t line, const journal::Entry&, bool) { seen.push_back(line); }, false, small);
  ASSERT_TRUE(r.fault);
  EXPECT_EQ(r.fault->line, lines + 1);
  EXPECT_EQ(r.fault->why, "die Zeile ist länger als 1000 Bytes");
  EXPECT_EQ(r.lines, lines + 2);
  EXPECT_EQ(seen.back(), lines + 2) << "the line after the long one is read";
  EXPECT_EQ(r.torn, "");
  EXPECT_EQ(r.tornLength, 3000u);
  EXPECT_TRUE(journal::readTail(journalPath(), 1000).tooLong);
  EXPECT_FALSE(journal::readTail(journalPath(), 4000).tooLong);

  // With the program's own limit: a line of 3 MB (and one of 3 MB at the
  // end) is refused the same way.
  std::ofstream(journalPath(), std::ios::binary | std::ios::trunc)
      << whole << std::string(3 << 20, ' ') << "\n"
      << std::string(3 << 20, ' ');
  const auto big = journal::readChain(journalPath(), {}, {}, false);
  ASSERT_TRUE(big.fault);
  EXPECT_EQ(big.fault->line, lines + 1);
  EXPECT_EQ(big.tornLength, 3u << 20);
  const auto report = startAndEnd();
  ASSERT_TRUE(report.damagedFile);
  EXPECT_EQ(fs::file_size(dir.path() / *report.damagedFile), whole.size() + (6u << 20) + 1);
  EXPECT_EQ(replayedRecords(), 2u);
}

// A continuation is followed only to a regular file EAPROTnn.LOG beside
// it whose chain holds up to the entry it names. A device, a pipe, a link,
// a path elsewhere or a file that does not hold is named and not read on:
// neither the readers nor the start hang on it.
TEST_F(JournalStart, AContinuationIsFollowedOnlyToASoundJournalBesideIt) {
  startAndEnd();
  const std::string old = journalText();
  const auto lastOld = journal::readJournal(journalPath(), {}, true).last;
  ASSERT_TRUE(lastOld);
  const fs::path aside = dir.path() / "EAPROT01.LOG";
  const struct {
    const char* what;
    std::string named;
    std::function<void()> plant;
    const char* why;  // nullptr: followed
  } cases[] = {
      {"a sound damaged journal", "EAPROT01.LOG",
       [&] { std::ofstream(aside, std::ios::binary) << old << "kaputt\n"; }, nullptr},
      {"a device", "/dev/zero", [] {}, "kein Name EAPROTnn.LOG"},
      {"a path out of the folder", "../EAPROT01.LOG", [] {}, "kein Name EAPROTnn.LOG"},
      {"a pipe", "EAPROT01.LOG", [&] { ASSERT_EQ(::mkfifo(aside.c_str(), 0600), 0); },
       "keine gewöhnliche Datei"},
      {"a link to a device", "EAPROT01.LOG", [&] { fs::create_symlink("/dev/zero", aside); },
       "symbolischer Verweis"},
      {"a journal that does not hold there", "EAPROT01.LOG",
       [&] {
         std::string changed = old;
         changed[changed.find("ERLOES")] = 'X';
         std::ofstream(aside, std::ios::binary) << changed;
       },
       "hält nicht bis zum Eintrag Nr. 4"},
      {"itself", "EAPROT.LOG", [] {}, "kein Name EAPROTnn.LOG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(aside);
    c.plant();
    std::string previous = lastOld->hash;
    std::ofstream(journalPath(), std::ios::binary | std::ios::trunc)
        << test::sealedLine(lastOld->number + 1,
                            "\"art\":\"fortsetzung\",\"satz\":null,\"vorher\":null,\"nachher\":"
                            "null,\"datei\":\"" +
                                c.named + "\",\"letzte_nr\":" + std::to_string(lastOld->number),
                            previous)
        << '\n';
    const auto chain = journal::chainOfFiles(journalPath());
    if (c.why) {
      ASSERT_TRUE(chain.notFollowed);
      EXPECT_NE(chain.notFollowed->why.find(c.why), std::string::npos) << chain.notFollowed->why;
      EXPECT_EQ(chain.files.size(), 1u);
    } else {
      EXPECT_FALSE(chain.notFollowed) << chain.notFollowed->why;
      ASSERT_EQ(chain.files.size(), 2u);
      EXPECT_EQ(chain.files[0].name, "EAPROT01.LOG");
      EXPECT_EQ(chain.files[0].upTo, lastOld->number);
    }
    // The start reads on to its end without hanging; a file not followed
    // stays named, and the table is explained from the journal's own lines.
    startAndEnd();
    const auto books = journal::replayBooks(journalPath(), 2);
    EXPECT_EQ(books.replay.records().size(), 2u);
    EXPECT_EQ(books.fault.has_value(), c.why != nullptr);
  }
}

// A fault at each write of the journal in turn (creating it, appending,
// syncing, cutting a torn line, moving a damaged one aside, syncing the
// folder): the run ends with a German line naming the journal, what was
// there before is still there (in the journal or the copy kept aside), and
// the next start explains the table with a journal that holds.
TEST_F(JournalStart, AFaultAtAnyJournalWriteIsSaidAndLosesNothing) {
  startAndEnd();
  const std::string sound = journalText();
  std::string damaged = sound;
  damaged[damaged.size() - 5] = damaged[damaged.size() - 5] == 'a' ? 'b' : 'a';
  const fs::path kept = dir.path() / "EAPROT01.LOG";
  const struct {
    const char* what;
    std::optional<std::string> journal;  // nullopt: none
    std::string stays;                   // what must still be there afterwards
  } sessions[] = {
      {"a first start", std::nullopt, ""},
      {"after an ended run", sound, sound},
      {"after a torn last line", sound + "{\"nr\":9,\"ze", sound},
      {"after a damaged last line", damaged, damaged},
  };
  for (const auto& s : sessions) {
    long faults = 0;
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(s.what) + ", fault at write " + std::to_string(n));
      fs::remove(kept);
      fs::remove(journalPath());
      if (s.journal) std::ofstream(journalPath(), std::ios::binary) << *s.journal;
      test::FailingFileSystem failing(io::realFileSystem(), n, ENOSPC);
      std::string said;
      {
        journal::Journal j(
            journalPath(), "1.21", [] { return "2026-01-05T10:00:00.000+01:00"; }, failing);
        try {
          j.start(table);
          table.appendBlank();
          table.store("TEXT", std::string_view("NEU"));
          table.sync();
          j.newBooking(table);
          j.sync();
          j.end(table);
        } catch (const journal::JournalError& e) {
          said = e.what();
        }
      }
      if (!failing.fired()) {
        EXPECT_EQ(said, "");
        break;
      }
      ++faults;
      EXPECT_NE(said.find("Änderungsprotokoll"), std::string::npos) << said;
      const std::string now = fs::exists(journalPath()) ? journalText() : "";
      const std::string aside = fs::exists(kept) ? test::readFile(kept) : "";
      EXPECT_TRUE(now.starts_with(s.stays) || aside == s.stays) << now;

      startAndEnd();
      const auto books = journal::replayBooks(journalPath(), table.recCount());
      EXPECT_FALSE(books.fault) << books.fault->why;
      EXPECT_TRUE(
          journal::compare(books.replay.records(), table, BookingLayout(table.fields())).empty());
    }
    EXPECT_GE(faults, 5) << s.what;
  }
}

// New journals and the copies kept aside get the table's permission bits
// and group, and their folder entry is made durable.
TEST_F(JournalStart, NewJournalsAndKeptCopiesHaveTheTablesAccessAndAreDurable) {
  const fs::path dbf = dir.path() / "EA.DBF";
  ASSERT_EQ(::chmod(dbf.c_str(), 0640), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dbf.c_str(), static_cast<uid_t>(-1), 65534), 0);
  }
  struct stat table_ {};
  ASSERT_EQ(::stat(dbf.c_str(), &table_), 0);
  const auto accessOf = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return std::pair<unsigned, unsigned>(st.st_mode & 0777, st.st_gid);
  };
  const std::pair<unsigned, unsigned> wanted(0640, table_.st_gid);

  // Records what the journal makes durable, failing nothing.
  struct Recording : test::FailingFileSystem {
    Recording() : FailingFileSystem(io::realFileSystem(), 0, 0) {}
    std::vector<std::string> synced, renamed;
    io::Status syncDirectory(const std::string& p) override {
      synced.push_back(p);
      return FailingFileSystem::syncDirectory(p);
    }
    io::Status renameNoReplace(const std::string& from, const std::string& to) override {
      renamed.push_back(to);
      return FailingFileSystem::renameNoReplace(from, to);
    }
  };
  const auto run = [&](Recording& files) {
    journal::Journal j(
        journalPath(), "1.21", [] { return "2026-01-05T10:00:00.000+01:00"; }, files);
    j.start(table);
    j.end(table);
  };
  Recording first;
  run(first);
  EXPECT_EQ(accessOf(journalPath()), wanted);
  EXPECT_EQ(first.synced, std::vector<std::string>{journalPath()});

  std::string text = journalText();
  text[text.size() - 5] = text[text.size() - 5] == 'a' ? 'b' : 'a';
  std::ofstream(journalPath(), std::ios::binary | std::ios::trunc) << text;
  ASSERT_EQ(::chmod(journalPath().c_str(), 0644), 0);  // as an earlier version made it
  Recording second;
  run(second);
  EXPECT_EQ(accessOf(dir.path() / "EAPROT01.LOG"), wanted);
  EXPECT_EQ(accessOf(journalPath()), wanted);
  EXPECT_EQ(second.renamed, std::vector<std::string>{(dir.path() / "EAPROT01.LOG").string()});
  EXPECT_EQ(second.synced, std::vector<std::string>{journalPath()});
}

// The start entry says the journal's format and hash; start and end
// entries carry the digest of the field descriptors, so a table whose
// fields were renamed or swapped outside is an outside change even when
// its record bytes are the same. A journal from before (no digest of the
// descriptors) is taken as it stands once.
TEST_F(JournalStart, AChangeOfTheFieldDescriptorsIsAnOutsideChange) {
  // A journal as an earlier version wrote it: no format, hash or felder.
  {
    std::vector<journal::Entry> old(4);
    const BookingLayout layout(table.fields());
    for (std::uint32_t r = 1; r <= 2; ++r) {
      old[r - 1].kind = Kind::Takeover;
      old[r - 1].record = r;
      old[r - 1].after = journal::journalBooking(layout, table.recordBytes(r), r);
      old[r - 1].marked = BookingLayout::marked(table.recordBytes(r));
    }
    old[2].kind = Kind::Start;
    old[3].kind = Kind::End;
    std::string lines, previous = journal::kNoPredecessor;
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (i >= 2) {
        old[i].recordCount = 2;
        old[i].digest = journal::recordsDigest(table);
        old[i].version = "1.20";
      }
      old[i].number = i + 1;
      old[i].time = "2026-01-04T10:00:00.000+01:00";
      old[i].previous = previous;
      lines += journal::toLine(old[i]) + "\n";
      previous = old[i].hash;
    }
    std::ofstream(journalPath(), std::ios::binary) << lines;
  }
  const auto taken = startAndEnd();
  EXPECT_EQ(taken.outsideChanges, 0u);
  EXPECT_FALSE(taken.interrupted);
  const std::string fields = journal::fieldsDigest(table.fields());
  EXPECT_NE(journalText().find("\"art\":\"start\",\"satz\":null,\"vorher\":null,\"nachher\":null,"
                               "\"anzahl\":2,\"version\":\"1.21\",\"xxh3\":\"" +
                               journal::recordsDigest(table) + "\",\"felder\":\"" + fields +
                               "\",\"format\":2,\"hash\":\"sha256\""),
            std::string::npos)
      << journalText();

  // NETTO and BMWST swap names in the header; not one record byte changes.
  table.close();
  std::string bytes = test::readFile(dir.path() / "EA.DBF");
  const std::size_t netto = bytes.find("NETTO"), bmwst = bytes.find("BMWST");
  ASSERT_TRUE(netto < 32 * 8 && bmwst < 32 * 8);
  std::swap_ranges(bytes.begin() + static_cast<long>(netto),
                   bytes.begin() + static_cast<long>(netto) + 5,
                   bytes.begin() + static_cast<long>(bmwst));
  std::ofstream(dir.path() / "EA.DBF", std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_TRUE(table.open("EA.DBF"));
  const std::string swapped = journal::fieldsDigest(table.fields());
  ASSERT_NE(swapped, fields);
  const auto outside = startAndEnd();
  EXPECT_GE(outside.outsideChanges, 1u);
  EXPECT_NE(journalText().find("\"art\":\"fremdaenderung\",\"satz\":null,\"vorher\":null,"
                               "\"nachher\":null,\"anzahl\":2,\"felder\":\"" +
                               swapped + "\""),
            std::string::npos)
      << journalText();
  EXPECT_EQ(startAndEnd().outsideChanges, 0u);
  EXPECT_EQ(replayedRecords(), 2u);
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
