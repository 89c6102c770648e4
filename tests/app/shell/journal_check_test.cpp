// The check of the whole journal at start: a small journal at once, a large
// one in the background; the first line that does not hold is found, told
// once, and a check still running when the program ends is stopped and
// waited for.
#include "app/shell/journal_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal_entry.h"
#include "support/temp_dir.h"

namespace tavo3 {
namespace {

// `count` chained entries of system data, each about 270 bytes.
std::string journalOf(int count) {
  std::string lines, previous = journal::kNoPredecessor;
  for (int i = 1; i <= count; ++i) {
    journal::Entry e;
    e.number = static_cast<std::uint64_t>(i);
    e.time = "2026-01-05T10:00:00.000+01:00";
    e.kind = journal::Kind::SystemData;
    e.variables = {{"KZAEHL", std::to_string(i - 1), std::to_string(i)}};
    e.previous = previous;
    lines += journal::toLine(e) + '\n';
    previous = e.hash;
  }
  return lines;
}

// Line `no` (from 1) with one digit of its time changed.
std::string altered(std::string journal, int no) {
  std::size_t at = 0;
  for (int i = 1; i < no; ++i)
    at = journal.find('\n', at) + 1;
  at = journal.find("10:00:00", at);
  journal[at] = '2';
  return journal;
}

std::optional<journal::Fault> faultOnceDone(JournalCheck& check) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (auto f = check.takeFault()) return f;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// Line `no` (from 1) of `journal` replaced by `with`; "" takes it out.
std::string replaced(std::string journal, int no, const std::string& with) {
  std::size_t at = 0;
  for (int i = 1; i < no; ++i)
    at = journal.find('\n', at) + 1;
  const std::size_t end = journal.find('\n', at) + 1;
  journal.replace(at, end - at, with.empty() ? "" : with + "\n");
  return journal;
}

TEST(JournalCheck, FindsTheFirstLineThatDoesNotHoldSmallOrLarge) {
  const std::string changed = "der Prüfwert passt nicht zum Inhalt der Zeile (geändert?)";
  struct Case {
    const char* name;
    std::string journal;  // 8000 lines are above the size checked at once
    std::uint64_t line;
    std::string why;
  };
  const std::string small = journalOf(20), large = journalOf(8000);
  const Case cases[] = {
      {"small, the first line altered", altered(small, 1), 1, changed},
      {"small, a middle line altered", altered(small, 11), 11, changed},
      {"large, a middle line altered", altered(large, 5000), 5000, changed},
      {"large, the line before the last altered", altered(large, 7999), 7999, changed},
      {"a line taken out", replaced(small, 7, ""), 7,
       "der Vorgänger-Prüfwert passt nicht zur Zeile davor (Zeile fehlt oder eingefügt?)"},
      {"a line of another kind", replaced(large, 4000, "{\"kein\":\"Eintrag\"}"), 4000,
       "die Zeile ist kein Eintrag, wie tavo3 ihn schreibt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = (dir.path() / "EAPROT.LOG").string();
    test::writeFile(path, c.journal);
    JournalCheck check(path);
    check.begin();
    const auto fault = faultOnceDone(check);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->line, c.line);
    EXPECT_EQ(fault->file, "EAPROT.LOG");
    EXPECT_EQ(fault->why, c.why);
    EXPECT_FALSE(check.takeFault()) << "told once only";
  }
}

TEST(JournalCheck, ASoundJournalAndLinesAddedAfterTheStartAreNoFault) {
  test::TempDir dir;
  const auto path = (dir.path() / "EAPROT.LOG").string();
  const std::string sound = journalOf(8000);
  test::writeFile(path, sound);
  JournalCheck check(path);
  // What the run appends after the check noted the file is not its part: a
  // torn line there is no fault.
  test::writeFile(path, sound + "{\"nr\":8001,\"zeit\"");
  check.begin();
  // Done without a fault: wait until the check ends, then nothing is told.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until && !check.finished())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(check.finished());
  EXPECT_FALSE(check.takeFault());
}

TEST(JournalCheck, NoJournalOrOneToldOfAlreadyIsNotChecked) {
  test::TempDir dir;
  const auto path = (dir.path() / "EAPROT.LOG").string();
  JournalCheck none(path);
  none.begin();
  EXPECT_TRUE(none.finished());
  EXPECT_FALSE(none.takeFault());
  test::writeFile(path, altered(journalOf(20), 3));
  JournalCheck told(path);
  told.forget();
  told.begin();
  EXPECT_FALSE(told.takeFault());
}

// A check still running when the program ends: stopped and joined by the
// destructor (a thread left running would read the check's freed members,
// which the sanitizer build reports), and the journal only read.
TEST(JournalCheck, ACheckStillRunningIsStoppedAndJoinedAtTheEnd) {
  test::TempDir dir;
  const auto path = (dir.path() / "EAPROT.LOG").string();
  const std::string journal = altered(journalOf(12000), 11000);
  test::writeFile(path, journal);
  for (int i = 0; i < 3; ++i) {
    JournalCheck check(path);
    check.begin();
  }
  EXPECT_EQ(test::readFile(path), journal);
}

// The notice stands from column 7: a journal of a million lines or a long
// reason must not run past the screen's edge, and no word may go missing.
TEST(JournalCheck, TheNoticeFitsTheScreenWhateverTheLineAndReason) {
  struct Case {
    std::uint64_t line;
    std::string why;
    std::size_t lines;
  };
  const Case cases[] = {
      {1, "der Prüfwert passt nicht zum Inhalt der Zeile (geändert?)", 3},
      {500000, "der Prüfwert passt nicht zum Inhalt der Zeile (geändert?)", 4},
      {4000000000,
       "der Vorgänger-Prüfwert passt nicht zur Zeile davor (Zeile fehlt oder eingefügt?)", 5},
  };
  const auto chars = [](const std::string& s) {
    return std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  for (const Case& c : cases) {
    journal::Fault fault;
    fault.line = c.line;
    fault.why = c.why;
    fault.file = "EAPROT.LOG";
    const std::vector<std::string> lines = journalDamageNotice(fault);
    EXPECT_EQ(lines.size(), c.lines) << c.line;
    std::string joined;
    for (const std::string& l : lines) {
      EXPECT_LE(chars(l), 72) << l;
      joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(joined, "Achtung: Das Änderungsprotokoll EAPROT.LOG ist in Zeile " +
                          std::to_string(c.line) + " beschädigt: " + c.why +
                          " Es bleibt unverändert; tavo3-pruefen nennt die Einzelheiten.");
  }
}

}  // namespace
}  // namespace tavo3
