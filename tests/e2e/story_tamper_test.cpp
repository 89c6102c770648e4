// Books tampered with between two runs, as an auditor would try it: a shop
// keeps two days in the real program; then a journal line is altered in the
// middle, a line removed, the tail cut at a line boundary, the journal
// emptied, an EA.DBF record changed, or the journal rewritten with a
// recomputed chain so that a start finds another count than the end before
// it left. For each: the checker's exit status and German line, what the
// next start shows in the terminal, and the checker after that start.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/story_commands.h"
#include "support/stored_files.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::Ran;
using test::Shop;
using test::TmuxSession;

std::vector<std::string> journalLines(const fs::path& dir) {
  const std::string all = test::readFile(dir / "EAPROT.LOG");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t nl = all.find('\n', at);
    lines.push_back(all.substr(at, nl - at));
    at = nl == std::string::npos ? all.size() : nl + 1;
  }
  return lines;
}

void writeJournal(const fs::path& dir, const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines)
    all += l + "\n";
  test::writeFile(dir / "EAPROT.LOG", all);
}

// The line (from 0) of the first entry of `kind`.
std::size_t lineOf(const std::vector<std::string>& lines, const std::string& kind) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("\"art\":\"" + kind + "\"") != std::string::npos) return i;
  return lines.size();
}

// One way of tampering and what each reader must say about it.
struct Tampering {
  const char* name;
  std::function<void(const fs::path&)> tamper;
  // A line of the checker's German report (a substring of it).
  std::string found;
  // A text of the next start's notice; "" when the start shows none.
  std::string shown;
  // A line of the checker's report after that start; "" where the start
  // may rightly have made the books whole again.
  std::string stillFound;
};

// Named by its name where gtest and ctest list the cases.
void PrintTo(const Tampering& t, std::ostream* os) {
  *os << t.name;
}

// The two days of the shop: three sales, ENDE; a fourth the next run, ENDE.
class TamperedBooks : public ::testing::TestWithParam<Tampering> {
 protected:
  static void SetUpTestSuite() {
    base_ = new test::TempDir;
    test::writeSystemData(base_->path(), test::oneRegister());
    for (const std::vector<const char*>& day :
         {std::vector<const char*>{"100", "200", "300"}, std::vector<const char*>{"400"}}) {
      TmuxSession s(base_->path());
      Shop shop(s);
      shop.start(false);
      shop.openFolder(true, 1);
      for (const char* amount : day)
        shop.book("", 'S', std::string("ERLOES ") + amount, amount, "1");
      shop.closeFolder(true);
      ASSERT_EQ(shop.ende(), 0) << s.stderrText();
    }
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(base_);
    // Every file the program left, as a copy of the whole folder would take.
    for (const auto& f : fs::directory_iterator(base_->path()))
      fs::copy_file(f.path(), dir.path() / f.path().filename());
    const auto lines = journalLines(dir.path());
    // start, neu x 3, ende, start, neu, ende
    ASSERT_EQ(lines.size(), 8u) << test::readFile(dir.path() / "EAPROT.LOG");
    ASSERT_EQ(lineOf(lines, "ende"), 4u);
  }

  static test::TempDir* base_;
  test::TempDir dir;
};

test::TempDir* TamperedBooks::base_ = nullptr;

// What tavo3-pruefen says of the tampered books: status 1 and the line.
class TamperCheckerE2E : public TamperedBooks {};
// What the next start shows, and what the checker says after it.
class TamperStartE2E : public TamperedBooks {};

TEST_P(TamperCheckerE2E, ExitsOneWithTheGermanLine) {
  const Tampering& t = GetParam();
  ASSERT_NO_FATAL_FAILURE(t.tamper(dir.path()));
  const Ran before = test::checker(dir.path());
  EXPECT_EQ(before.status, 1) << before.out << before.err;
  EXPECT_NE(before.out.find(t.found), std::string::npos) << t.found << "\n" << before.out;
}

TEST_P(TamperStartE2E, ShowsItsNoticeAndTheCheckerStillFindsIt) {
  const Tampering& t = GetParam();
  ASSERT_NO_FATAL_FAILURE(t.tamper(dir.path()));
  const std::string notice = test::nextStart(dir.path());
  if (t.shown.empty())
    EXPECT_EQ(notice, "");
  else
    EXPECT_NE(notice.find(t.shown), std::string::npos) << t.shown << "\nshown:\n" << notice;
  if (t.stillFound.empty()) return;
  const Ran after = test::checker(dir.path());
  EXPECT_EQ(after.status, 1) << after.out << after.err;
  EXPECT_NE(after.out.find(t.stillFound), std::string::npos) << t.stillFound << "\n" << after.out;
}

void alterTheMiddle(const fs::path& dir) {
  auto lines = journalLines(dir);
  const std::size_t at = lines[2].find("ERLOES 200");
  ASSERT_NE(at, std::string::npos) << lines[2];
  lines[2].replace(at, 10, "ERLOES 900");
  writeJournal(dir, lines);
}

void removeALine(const fs::path& dir) {
  auto lines = journalLines(dir);
  lines.erase(lines.begin() + 2);
  writeJournal(dir, lines);
}

// The last run's end cut off at a line boundary.
void cutTheEnd(const fs::path& dir) {
  auto lines = journalLines(dir);
  lines.pop_back();
  writeJournal(dir, lines);
}

void emptyTheJournal(const fs::path& dir) {
  test::writeFile(dir / "EAPROT.LOG", "");
}

void changeARecord(const fs::path& dir) {
  std::string bytes = test::readFile(dir / "EA.DBF");
  const std::size_t text = test::bookingRecordOffset(2) + 1 + 8 + 1;
  ASSERT_EQ(bytes.substr(text, 10), "ERLOES 200");
  bytes.replace(text, 10, "ERLOES 900");
  test::writeFile(dir / "EA.DBF", bytes);
}

// The last booking taken out of EA.DBF; the start that recorded it as an
// outside change ran, and its record of the change was then cut out of the
// journal and the chain computed anew.
void forgeACountAcrossTheEnd(const fs::path& dir) {
  std::string bytes = test::readFile(dir / "EA.DBF");
  ASSERT_EQ(static_cast<unsigned char>(bytes[4]), 4u);
  bytes[4] = 3;
  bytes.resize(test::bookingRecordOffset(4));
  bytes += '\x1a';
  test::writeFile(dir / "EA.DBF", bytes);
  ASSERT_EQ(test::nextStart(dir), test::kOutsideChange);
  const auto lines = journalLines(dir);
  const std::size_t outside = lineOf(lines, "fremdaenderung");
  ASSERT_LT(outside, lines.size());
  ASSERT_TRUE(test::rechainJournal(dir, outside + 1));
  ASSERT_EQ(lineOf(journalLines(dir), "fremdaenderung"), journalLines(dir).size());
  // The forged chain holds link by link: only what it says gives it away.
  const Ran anchor = test::checker(dir, "--anker");
  ASSERT_EQ(anchor.out.find("hält nicht"), std::string::npos) << anchor.out;
}

const Tampering kAlteredLine{
    "AJournalLineAlteredInTheMiddle", alterTheMiddle,
    "[Protokoll] EAPROT.LOG Zeile 3: die Kette hält hier nicht: der Prüfwert passt nicht zum "
    "Inhalt der Zeile",
    "Das Änderungsprotokoll EAPROT.LOG ist in Zeile 3 beschädigt",
    "EAPROT.LOG Zeile 3: die Kette hält hier nicht"};
const Tampering kRemovedLine{
    "AJournalLineRemoved", removeALine,
    "[Protokoll] EAPROT.LOG Zeile 3: die Kette hält hier nicht: der Vorgänger-Prüfwert passt "
    "nicht zur Zeile davor",
    "Das Änderungsprotokoll EAPROT.LOG ist in Zeile 3 beschädigt",
    "EAPROT.LOG Zeile 3: die Kette hält hier nicht"};
// The chain of what is left holds, but the last end left a note of itself
// beside the journal; a start that finds the journal short records it.
const std::string kCutFound =
    "das Protokoll endet vor dem Eintrag Nr. 8, den das letzte Programmende in EAENDE.TXT "
    "festhielt: es wurde gekürzt oder geleert";
const std::string kCutStillFound =
    "beim Start endete das Protokoll vor dem Programmende Nr. 8, das EAENDE.TXT festhielt: es "
    "wurde gekürzt oder geleert";
const Tampering kCutTail{"TheJournalsEndCutAtALineBoundary", cutTheEnd, kCutFound, "",
                         kCutStillFound};
// A start takes the bookings of an empty journal over as of a new one.
const Tampering kEmptied{"TheJournalEmptied", emptyTheJournal, kCutFound, "", kCutStillFound};
const Tampering kChangedRecord{
    "AnEaDbfRecordChangedOutside", changeARecord,
    // after "[Abgleich] Satz 2, " and the booking's date
    ", ERLOES 900: EA.DBF weicht vom Protokoll ab: TEXT \"ERLOES 200\" -> \"ERLOES 900\"",
    test::kOutsideChange,
    "beim Start von außen geändert vorgefunden: TEXT \"ERLOES 200\" -> \"ERLOES 900\""};
const Tampering kForgedCount{
    "AStartWhoseCountDiffersFromTheEndBeforeIt", forgeACountAcrossTheEnd,
    "der Start fand eine andere Tabelle vor, als das Programmende Nr. 8 hinterließ, und kein "
    "Eintrag dazwischen erklärt es (Protokoll neu berechnet?)",
    "",
    "der Start fand eine andere Tabelle vor, als das Programmende Nr. 8 hinterließ, und kein "
    "Eintrag dazwischen erklärt es (Protokoll neu berechnet?)"};

std::string rowName(const ::testing::TestParamInfo<Tampering>& row) {
  return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Tamperings, TamperCheckerE2E,
                         ::testing::Values(kAlteredLine, kRemovedLine, kCutTail, kEmptied,
                                           kChangedRecord, kForgedCount),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Tamperings, TamperStartE2E,
                         ::testing::Values(kAlteredLine, kRemovedLine, kCutTail, kEmptied,
                                           kChangedRecord, kForgedCount),
                         rowName);

}  // namespace
}  // namespace tavo3
