// The booking folders on seeded tables: source menu, display, leafing, date
// search, deletion with the reorganisation, closing question.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "app/folders/booking_fixture.h"
#include "app/folders/folders.h"
#include "base/color.h"
#include "base/cp437.h"
#include "books/system_data.h"

namespace tavo3::test {
namespace {

const Attr kEnhanced = parseColorPart("N/W");
const Attr kStandard = parseColorPart("W/B");

class Folder : public BookingFixture {
 protected:
  // Three income bookings of source 1 and bookings the folder must never
  // show: another source, the other direction.
  void seedThree() {
    seed("19910301", 1, "ERSTE", 10, 9.35, 0.65, 1);
    seed("19910305", 1, "ZWEITE", 20, 18.69, 1.31, 1);
    seed("19910309", 1, "DRITTE", 30, 28.04, 1.96, 1);
    seed("19910303", 2, "ANDERE KASSE", 40, 37.38, 2.62, 1);
    seed("19910304", 1, "AUSGABE", -50, -46.73, -3.27, 1);
  }
  // Records every positioning reaches from the top: all of them when no
  // filter is left behind.
  int visibleCount() {
    table.goTop();
    int n = 0;
    for (; !table.eof(); table.skip(1))
      ++n;
    return n;
  }
  std::vector<std::string> snapDates() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < term.marked().size(); ++i)
      out.push_back(snapText(i, 7, 27, 8));
    return out;
  }
};

TEST_F(Folder, LeafsWithWrapAroundBothWaysAndEnterRepeatsTheLastCommand) {
  seedThree();
  source().snapshot().keys("+").snapshot().enter().snapshot().keys("-").snapshot();
  enter().snapshot().keys("+").snapshot().leave();
  runEIN();
  EXPECT_EQ(snapDates(), (std::vector<std::string>{"09.03.91", "01.03.91", "05.03.91", "01.03.91",
                                                   "09.03.91", "01.03.91"}));
  // After "+" the bar stands on its prompt.
  const Screen& afterForward = term.marked()[1];
  EXPECT_EQ(afterForward.at(13, 53).attr, kEnhanced);
  EXPECT_EQ(afterForward.at(11, 53).attr, kStandard);
}

TEST_F(Folder, EmptyFolderStaysOnTheBlankEndPosition) {
  seedThree();
  source(3).snapshot().keys("+").snapshot().keys("-").snapshot().leave();
  runEIN();
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snapText(i, 7, 27, 8), "        ");
    EXPECT_EQ(snapText(i, 11, 12, 20), std::string(20, ' '));
    EXPECT_EQ(snapText(i, 14, 20, 12), "        0.00");
    EXPECT_EQ(snapText(i, 16, 21, 10), std::string(10, ' '));
  }
}

TEST_F(Folder, DisplayShowsTheCurrentBookingAtItsPlaces) {
  seed("19910301", 1, "kleine schrift", 1234.5, 1153.74, 80.76, 1);
  source().snapshot().leave();
  runEIN();
  const std::vector<std::pair<std::pair<int, int>, std::string>> expected = {
      {{7, 27}, "01.03.91"},
      {{8, 13}, "Kasse 1 "},
      {{10, 13}, " Bezeichnung:          "},
      {{11, 12}, "KLEINE SCHRIFT      "},
      {{13, 13}, " Bruttobetrag:         "},
      {{14, 20}, "     1234.50"},
      {{15, 13}, " Mehrwertsteuersatz:   "},
      {{16, 21}, "         7"},
      {{19, 11}, "   EINNAHMEN-ORDNER     "},
      {{5, 40}, "Mit diesen Funktionen können Sie den"},
      {{6, 40}, "aufgeschlagenen Ordner bearbeiten:"},
      {{10, 52}, "┌────────────────────┐"},
      {{11, 52}, "│   N = Neueingabe   │"},
      {{12, 53}, "   V = Verändern    "},
      {{13, 53}, "+ = 1 weiterblättern"},
      {{14, 53}, "- = 1 zurückblättern"},
      {{15, 53}, " D = Datum aussuchen"},
      {{16, 53}, "     L = Löschen    "},
      {{17, 53}, "      ZURÜCK        "},
      {{18, 52}, "└────────────────────┘"},
  };
  for (const auto& [pos, text] : expected) {
    const int len = static_cast<int>(cp437::fromUtf8(text)->size());
    EXPECT_EQ(snapText(0, pos.first, pos.second, len), text)
        << "at " << pos.first << "," << pos.second;
  }
}

TEST_F(Folder, ExpenseFolderDiffersOnlyInItsTexts) {
  seed("19910304", 1, "AUSGABE", -50, -46.73, -3.27, 2);
  snapshot().source().snapshot().keys("Z").snapshot().keys("n").enter();
  runAUS();
  EXPECT_EQ(snapText(0, 10, 15, 8), "AUSGABEN");
  EXPECT_EQ(snapText(0, 6, 48, 25), "um AUSGÄNGE zu verbuchen:");
  EXPECT_EQ(snapText(0, 19, 11, 24), "    AUSGABEN-ORDNER     ");
  EXPECT_EQ(snapText(1, 14, 20, 12), "      -50.00");
  EXPECT_EQ(snapText(1, 16, 21, 10), "        14");
  EXPECT_EQ(snapText(2, 12, 48, 24), "Weitere Ausgaben buchen?");
}

TEST_F(Folder, SourceMenuShowsNamesAndEmptyEntriesAskAgain) {
  sys.sourceName(2) = "";
  // Row 12 (an empty entry) first, then back up to "Kasse 1".
  snapshot().source(1).snapshot().key(Key::kUp).enter().snapshot().leave();
  runEIN();
  EXPECT_EQ(snapText(0, 5, 48, 27), "Wählen Sie Kasse oder Konto");
  EXPECT_EQ(snapText(0, 6, 48, 25), "um EINGÄNGE zu verbuchen:");
  EXPECT_EQ(snapText(0, 10, 15, 9), "EINNAHMEN");
  EXPECT_EQ(snapText(0, 11, 49, 7), "Kasse 1");
  for (int row : {12, 13, 15, 16, 17, 18})
    EXPECT_EQ(snapText(0, row, 49, 9), "         ");
  EXPECT_EQ(snapText(0, 14, 49, 9), "GIROKONTO");
  // The empty choice shows the menu again; the bar stands on the empty
  // entry (nothing to see), so Up reaches "Kasse 1".
  EXPECT_EQ(snapText(1, 5, 48, 27), "Wählen Sie Kasse oder Konto");
  EXPECT_EQ(term.marked()[1].at(11, 49).attr, kStandard);
  // Then the folder of Kasse 1, with the instruction lines erased.
  EXPECT_EQ(snapText(2, 8, 13, 7), "Kasse 1");
}

TEST_F(Folder, NoNamedSourceReturnsAtOnce) {
  sys = SystemData{};
  incomeFolder(app);  // no key may be asked for
  EXPECT_EQ(textAt(10, 15, 9), "EINNAHMEN");
  EXPECT_EQ(textAt(5, 48, 27), "Wählen Sie Kasse oder Konto");
}

TEST_F(Folder, EscInTheSourceMenuLeavesTheFolderUnfiltered) {
  seedThree();
  esc();
  runEIN();
  // No filter: every visible record is reachable again.
  EXPECT_EQ(visibleCount(), 5);
}

TEST_F(Folder, ProgramEndInsideTheFolderLeavesNoFilterBehind) {
  seedThree();
  // Alt-C in the command menu, then "n": the program ends from inside.
  source().key(Key::kAltC).keys("n");
  EXPECT_THROW(incomeFolder(app), ProgramEnd);
  EXPECT_EQ(visibleCount(), 5);
}

TEST_F(Folder, ClosingQuestionGoesOnUnlessNAndKeepsTheSource) {
  seedThree();
  // Second source, leave, answer Esc (goes on), leave, answer "x", then "n".
  source(1).keys("Z").esc().snapshot().enter().keys("Z").keys("x").enter().source().keys("Z");
  keys("n").enter();
  runEIN();
  // Back at the source menu with the bar on the source chosen last.
  EXPECT_EQ(term.marked()[0].at(12, 49).attr, kEnhanced);
  EXPECT_EQ(term.marked()[0].at(11, 49).attr, kStandard);
}

TEST_F(Folder, CancelledCommandMenuPutsTheBarOnTheFirstCommand) {
  seedThree();
  source().keys("+").esc().snapshot().leave();
  runEIN();
  EXPECT_EQ(term.marked()[0].at(11, 53).attr, kEnhanced);
  EXPECT_EQ(term.marked()[0].at(13, 53).attr, kStandard);
}

TEST_F(Folder, DateSearchFindsTheFirstOfADateAndMissesToTheBlankEndPosition) {
  seed("19910301", 1, "A", 1, 0.93, 0.07, 1);
  seed("19910305", 1, "FIRST", 2, 1.87, 0.13, 1);
  seed("19910305", 1, "SECOND", 3, 2.80, 0.20, 1);
  seed("19910309", 1, "D", 4, 3.74, 0.26, 1);
  source();
  keys("D").snapshot().keys("050391").enter().snapshot();  // 0 input, 1 hit
  keys("+").keys("D").snapshot().esc().snapshot();         // 2 input, 3 Esc: same date
  keys("D").keys("020391").enter().snapshot();             // 4 miss
  keys("+").snapshot();                                    // 5 first
  keys("D").esc().keys("-").snapshot();                    // 6 miss again, then last
  leave();
  runEIN();
  EXPECT_EQ(snapText(0, 16, 53, 19), "Geben Sie das Datum");
  EXPECT_EQ(snapText(0, 17, 53, 14), "ein:  22.12.26");
  EXPECT_EQ(snapText(1, 11, 12, 6), "FIRST ");
  EXPECT_EQ(snapText(2, 17, 59, 8), "05.03.91");
  EXPECT_EQ(snapText(3, 11, 12, 6), "FIRST ");
  EXPECT_EQ(snapText(4, 7, 27, 8), "        ");
  EXPECT_EQ(snapText(4, 14, 20, 12), "        0.00");
  EXPECT_EQ(snapText(5, 7, 27, 8), "01.03.91");
  EXPECT_EQ(snapText(6, 7, 27, 8), "09.03.91");
  EXPECT_FALSE(term.marked()[0].cursorVisible());
}

struct DeleteCase {
  const char* name;
  int bookings;          // of 01.03., 05.03., 09.03.
  const char* moveKeys;  // from the opening booking (the last)
  const char* answer;    // typed before Enter; "\x1b" is Esc alone
  bool deletes;
  const char* shownAfter;
  // Failure output and test listings name the case, not its bytes.
  friend void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }
};

class FolderDelete : public Folder, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(FolderDelete, DeletesOnlyOnJAndShowsTheNeighbour) {
  const DeleteCase& c = GetParam();
  const char* dates[] = {"19910301", "19910305", "19910309"};
  for (int i = 0; i < c.bookings; ++i)
    seed(dates[i], 1, "X", 10, 9.35, 0.65, 1);
  source().keys(c.moveKeys).keys("L").snapshot();
  if (std::string(c.answer) == "\x1b")
    esc();
  else
    keys(c.answer).enter();
  snapshot().leave();
  runEIN();
  EXPECT_EQ(snapText(0, 10, 50, 25), "Diesen Datensatz löschen?");
  EXPECT_EQ(snapText(0, 18, 47, 28), "<J> für Ja / <N> für Nein  ?");
  EXPECT_EQ(snapText(0, 16, 50, 28), "Mehrwertst. in %:          7");
  EXPECT_EQ(snapText(0, 13, 50, 7), "Kasse 1");
  EXPECT_EQ(snapText(0, 11, 49, 1), "┌");
  EXPECT_EQ(snapText(1, 7, 27, 8), c.shownAfter);
  EXPECT_EQ(sys.KZAEHL.value(), c.deletes ? 1 : 0);
  int marked = 0;
  for (const auto& r : stored())
    marked += r.deleted;
  EXPECT_EQ(marked, c.deletes ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderDelete,
    ::testing::Values(DeleteCase{"OnlyBooking", 1, "", "J", true, "        "},
                      DeleteCase{"LastShowsThePrevious", 3, "", "J", true, "05.03.91"},
                      DeleteCase{"MiddleShowsTheNext", 3, "++", "j", true, "09.03.91"},
                      DeleteCase{"EnterAloneKeeps", 3, "", "", false, "09.03.91"},
                      DeleteCase{"EscKeeps", 3, "", "\x1b", false, "09.03.91"},
                      DeleteCase{"NKeeps", 3, "", "n", false, "09.03.91"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Folder, DeletionCounterIsAComputedNumber) {
  seedThree();
  source().keys("L").keys("j").enter().leave();
  runEIN();
  EXPECT_EQ(sys.KZAEHL.value(), 1);
  EXPECT_FALSE(sys.KZAEHL.hasWidth());
}

// The counter loaded from DAT.MEM decides whether this deletion packs.
struct PackCase {
  const char* name;
  double counterBefore;
  bool packs;
  // Failure output and test listings name the case, not its bytes.
  friend void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }
};

class FolderPack : public Folder, public ::testing::WithParamInterface<PackCase> {};

TEST_P(FolderPack, TwentySixthDeletionReorganisesAndResetsTheCounter) {
  const PackCase& c = GetParam();
  seedThree();
  // A booking deleted in an earlier run, of another source.
  seed("19910302", 3, "ALT", 5, 4.67, 0.33, 1);
  table.markDeleted();
  sys.KZAEHL = Number::integer(c.counterBefore);
  // A new run: the table and the system data come back from the files.
  ASSERT_TRUE(saveSystemData(con.environment(), sys, "DAT.MEM"));
  sys = SystemData{};
  ASSERT_TRUE(loadSystemData(con.environment(), sys, "DAT.MEM"));
  reopen();

  // Delete the first booking of the folder (01.03.).
  source().keys("+").keys("L").keys("J").enter().snapshot().leave();
  term.keepEveryScreen();  // from here on, the folder's screens only
  runEIN();
  EXPECT_EQ(sys.KZAEHL.value(), c.packs ? 0 : c.counterBefore + 1);
  // After a reorganisation the folder shows its second booking.
  EXPECT_EQ(snapText(0, 7, 27, 8), c.packs ? "09.03.91" : "05.03.91");
  // The notice reaches the terminal while the table is reorganised, not
  // only in the screen buffer that the folder overdraws at once.
  bool noticeShown = false;
  for (const Screen& shown : term.allShown())
    noticeShown = noticeShown || text(shown, 12, 53, 20) == " Einen Moment bitte ";
  EXPECT_EQ(noticeShown, c.packs);
  const auto rows = stored();
  int marked = 0;
  for (const auto& r : rows)
    marked += r.deleted;
  EXPECT_EQ(marked, c.packs ? 0 : 2);
  EXPECT_EQ(rows.size(), c.packs ? 4u : 6u);
}

INSTANTIATE_TEST_SUITE_P(Counter, FolderPack,
                         ::testing::Values(PackCase{"TwentyFifthDoesNot", 24, false},
                                           PackCase{"TwentySixthDoes", 25, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Folder, DeletionsCountAcrossBothFolders) {
  seedThree();
  sys.KZAEHL = Number::integer(24);
  source().keys("L").keys("J").enter().leave();
  runEIN();
  EXPECT_EQ(sys.KZAEHL.value(), 25);
  source().keys("L").keys("J").enter().leave();
  runAUS();
  EXPECT_EQ(sys.KZAEHL.value(), 0);
  const auto rows = stored();
  EXPECT_EQ(rows.size(), 3u);
  for (const auto& r : rows)
    EXPECT_FALSE(r.deleted);
}

TEST_F(Folder, ConfirmedDeleteOnTheBlankEndPositionCountsButDeletesNothing) {
  seedThree();
  source(3).keys("L").keys("J").enter().leave();
  runEIN();
  EXPECT_EQ(sys.KZAEHL.value(), 1);
  for (const auto& r : stored())
    EXPECT_FALSE(r.deleted);
}

}  // namespace
}  // namespace tavo3::test
