// runProgram on a scripted terminal: the splash, the first-run notice, the main
// screen with its light bar, Esc, and ENDE writing DAT.MEM.
#include "app/shell/tavo3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/context/app.h"
#include "app/errors/error_handlers.h"
#include "base/cp437.h"
#include "books/booking_table.h"
#include "books/system_data.h"
#include "journal/journal.h"
#include "storage/table.h"
#include "support/recording_tone.h"
#include "support/run_context.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "ui/terminal/console.h"
#include "ui/widgets/colors.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::ScriptedTerminal;

const std::uint8_t kMedium = static_cast<std::uint8_t>(cp437::lit("▒")[0]);
const std::uint8_t kDark = static_cast<std::uint8_t>(cp437::lit("▓")[0]);

const char* const kPrompts[] = {"      Einnahmen      ", "      Ausgaben       ",
                                "      Berichte       ", " Organisationsdaten  ",
                                "        ENDE         "};

// What the display shows for the main screen's roles.
struct Display {
  bool color;
  Attr logo, hell, hilf, bar;
};
const Display kColour{true, 0x07, 0x0E, 0x17, 0x30};
const Display kMono{false, 0x07, 0x0F, 0x70, 0x0F};

void PrintTo(const Display& d, std::ostream* os) {
  *os << (d.color ? "colour display" : "monochrome display");
}

class Tavo3Test : public ::testing::TestWithParam<Display>, public test::RunContext {
 protected:
  Tavo3Test() : RunContext(GetParam().color) {}

  void run() { runProgram(app); }

  // The prompt row the bar stands on (-1 unless exactly one prompt is lit).
  int barRow(const Screen& s) const {
    int found = -1;
    for (int r = 12; r <= 16; ++r) {
      for (int c = 53; c < 74; ++c) {
        Attr want = s.at(r, c).attr;
        if (want != s.at(r, 53).attr) return -2;  // a prompt in two colours
      }
      if (s.at(r, 53).attr == GetParam().bar) {
        if (found >= 0) return -1;
        found = r;
      } else if (s.at(r, 53).attr != GetParam().hilf) {
        return -3;
      }
    }
    return found;
  }

  void expectMainScreen(const Screen& s) {
    EXPECT_EQ(text(s, 2, 4, 27), "Kassenbuch und Kontoführung");
    EXPECT_EQ(s.at(2, 4).attr, GetParam().hell);
    EXPECT_EQ(text(s, 1, 0, 2), "┌─");
    EXPECT_EQ(text(s, 4, 7, 2), "╔═");
    EXPECT_EQ(text(s, 23, 77, 1), "╝");
    EXPECT_EQ(text(s, 19, 11, 24), "        TAVO-3          ");
    EXPECT_EQ(text(s, 8, 45, 1), "┌");
    EXPECT_EQ(text(s, 10, 15, 11), "B E L E G -");
    EXPECT_EQ(text(s, 12, 19, 11), "O R D N E R");
    EXPECT_EQ(text(s, 5, 48, 27), "Diese Seite des Bildschirms");
    EXPECT_EQ(text(s, 6, 48, 23), "ist Ihr Arbeitsbereich!");
    EXPECT_EQ(text(s, 9, 49, 25), "Wählen Sie einen Bereich:");
    EXPECT_EQ(s.at(9, 49).attr, GetParam().hilf);
    std::string line;
    for (int i = 0; i < 21; ++i)
      line += "─";
    EXPECT_EQ(text(s, 11, 52, 23), "┌" + line + "┐");
    EXPECT_EQ(text(s, 17, 52, 23), "└" + line + "┘");
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(text(s, 12 + i, 52, 23), "│" + std::string(kPrompts[i]) + "│") << i;
    }
    // The version line stays below the main frame.
    EXPECT_EQ(text(s, 24, 0, 80), std::string(9, ' ') + "VERSION 1.21" + std::string(59, ' '));
  }
};

TEST_P(Tavo3Test, SplashGeometry) {
  term.key(' ').noKey().key(Key::kEnd).key(Key::kEnter);
  run();
  ASSERT_GE(term.atKeyWait.size(), 1u);
  const Screen& s = term.atKeyWait[0];
  for (int r : {0, 1, 2, 18, 19, 20, 21, 22, 23})
    EXPECT_EQ(text(s, r, 0, 80), std::string(80, ' ')) << "row " << r;
  EXPECT_EQ(text(s, 24, 0, 80), std::string(9, ' ') + "VERSION 1.21" + std::string(59, ' '));
  EXPECT_EQ(s.at(24, 9).attr, GetParam().hell);

  // The first letter's top starts at (3, 9); rows 3 to 8 hold nothing but
  // that letter, so nothing stands right of its top bar there.
  int topEnd = 9;
  while (s.at(3, topEnd + 1).ch == kMedium)
    ++topEnd;
  EXPECT_EQ(s.at(3, 9).ch, kMedium);
  EXPECT_GT(topEnd, 9);
  for (int r = 3; r <= 17; ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    for (int c = 0; c < 9; ++c)
      EXPECT_EQ(s.at(r, c).ch, ' ') << c;
    for (int c = 60; c < 80; ++c)
      EXPECT_EQ(s.at(r, c).ch, ' ') << c;
    for (int c = 9; c < 60; ++c) {
      const std::uint8_t ch = s.at(r, c).ch;
      EXPECT_TRUE(ch == ' ' || ch == kMedium || ch == kDark) << c;
      if (ch != ' ') {
        EXPECT_EQ(s.at(r, c).attr, GetParam().logo) << c;
      }
      if (r <= 8 && c > topEnd) {
        EXPECT_EQ(ch, ' ') << c;
      }
      // Letters left of the digit, the digit in columns 52 to 59.
      if (ch == kMedium) {
        EXPECT_LT(c, 52) << c;
      }
      if (ch == kDark) {
        EXPECT_GE(c, 52) << c;
      }
    }
  }
  // The digit, row by row: its first column, up to column 59.
  const struct {
    int row, from;
  } digit[] = {{9, 52},  {10, 52}, {11, 57}, {12, 57}, {13, 54},
               {14, 57}, {15, 57}, {16, 52}, {17, 52}};
  for (auto d : digit) {
    for (int c = 52; c <= 59; ++c)
      EXPECT_EQ(s.at(d.row, c).ch, c >= d.from ? kDark : ' ') << d.row << "," << c;
  }
  // The other letters are there on rows 9 to 17: the rows hold more than the
  // first letter and the digit.
  for (int r = 9; r <= 17; ++r) {
    int letters = 0;
    for (int c = topEnd + 2; c < 52; ++c)
      letters += s.at(r, c).ch == kMedium;
    EXPECT_GT(letters, 3) << r;
  }
}

// First run in an empty directory: the notice for 3 seconds, the bar on
// "Organisationsdaten"; Esc redraws with the bar on "Einnahmen"; ENDE writes
// DAT.MEM and leaves a clear screen.
TEST_P(Tavo3Test, FirstRunNoticeEscAndEnde) {
  term.key(' ')            // splash
      .noKey()             // the notice's 3 seconds pass
      .key(Key::kEsc)      // the menu, bar on Organisationsdaten
      .key(Key::kDown, 4)  // the menu again, bar on Einnahmen
      .key(Key::kEnter);   // ENDE
  run();
  EXPECT_TRUE(term.done());
  ASSERT_EQ(term.atKeyWait.size(), 8u);

  const Screen& notice = term.atKeyWait[1];
  EXPECT_EQ(text(notice, 15, 50, 27), "Legen Sie Systemdaten fest!");
  EXPECT_EQ(notice.at(15, 50).attr, GetParam().logo);  // the colour before the splash
  EXPECT_EQ(term.waitedMs(), 3000);

  const Screen& first = term.atKeyWait[2];
  expectMainScreen(first);
  EXPECT_EQ(barRow(first), 15);

  const Screen& afterEsc = term.atKeyWait[3];
  expectMainScreen(afterEsc);
  EXPECT_EQ(barRow(afterEsc), 12);
  EXPECT_EQ(barRow(term.atKeyWait[7]), 16);

  EXPECT_TRUE(fs::exists("DAT.MEM"));
  EXPECT_TRUE(fs::exists("EA.DBF"));
  EXPECT_TRUE(fs::exists("EADAT.NTX"));
  for (int r = 0; r < kRows; ++r)
    EXPECT_EQ(con.screen().rowText(r), std::string(80, ' ')) << "row " << r;

  // What ENDE wrote are the first-run defaults.
  SystemData loaded;
  loaded.rates[1] = Number::integer(99);
  ASSERT_TRUE(loadSystemData(con.environment(), loaded, "DAT.MEM"));
  EXPECT_EQ(loaded.rates[0].value(), 0);
  EXPECT_EQ(loaded.rates[1].value(), 7);
  EXPECT_EQ(loaded.rates[2].value(), 14);
  EXPECT_EQ(loaded.KZAEHL.value(), 0);
  EXPECT_EQ(loaded.sourceName(1), "");
}

INSTANTIATE_TEST_SUITE_P(Displays, Tavo3Test, ::testing::Values(kColour, kMono),
                         [](const ::testing::TestParamInfo<Display>& p) {
                           return p.param.color ? "Colour" : "Monochrome";
                         });

class Tavo3Start : public test::RunFixture {};

// The first start of books that are no small handful takes them over into
// a new journal, which takes seconds at a million bookings: the program's
// reorganisation notice stands meanwhile. The main screen after it is the
// one a later start (nothing to take over, no notice) shows.
TEST_F(Tavo3Start, ALongTakeoverShowsTheReorganisationNoticeAndTheMainScreenAfterIt) {
  ASSERT_TRUE(saveSystemData(con.environment(), SystemData{}, "DAT.MEM"));
  openBookings();
  for (std::uint32_t i = 0; i <= journal::kLongTakeover; ++i)
    book(*Date::fromYmd(2026, 1, 2), 1, "ERLOES", 10.0, 10.0, 0.0, 1);
  table.close();
  term.keepEveryScreen();
  // Each run begins in the colour a fresh console has.
  const std::string freshColour = con.getColor();
  const auto runOnce = [&] {
    con.setColor(freshColour);
    journal::Journal j("EAPROT.LOG", kVersion);
    App journaled{con, table, sys, roles, tone, Ledger(table, &j)};
    const std::size_t shownBefore = term.allShown().size();
    term.key(' ').mark().key(Key::kDown, 4).key(Key::kEnter);
    runProgram(journaled);
    table.close();
    EXPECT_TRUE(term.done());
    int notices = 0;
    for (std::size_t i = shownBefore; i < term.allShown().size(); ++i)
      notices += text(term.allShown()[i], 12, 53, 20) == " Einen Moment bitte " &&
                 text(term.allShown()[i], 15, 53, 20) == "  Ihre Daten neu!   ";
    return notices;
  };
  EXPECT_GE(runOnce(), 1);  // the takeover
  EXPECT_EQ(runOnce(), 0);  // the cheap start
  ASSERT_EQ(term.marked().size(), 2u);
  EXPECT_EQ(term.marked()[0].save().cells, term.marked()[1].save().cells)
      << dump(term.marked()[0]) << dump(term.marked()[1]);
  EXPECT_NE(test::readFile(dir.path() / "EAPROT.LOG")
                .find("\"art\":\"uebernahme\",\"satz\":" +
                      std::to_string(journal::kLongTakeover + 1) + ","),
            std::string::npos);
}

// A key during the notice ends its wait at once.
TEST_F(Tavo3Start, KeyEndsTheFirstRunNotice) {
  term.key(' ').key('x').key(Key::kEnd).key(Key::kEnter);
  runProgram(app);
  EXPECT_TRUE(term.done());
  EXPECT_EQ(term.waitedMs(), 0);
  EXPECT_TRUE(fs::exists("DAT.MEM"));
}

// Alt-C names the start-up step or the menu it interrupts.
TEST_F(Tavo3Start, AltCPauseNamesTheStepItInterrupts) {
  const struct {
    const char* where;
    std::vector<int> before;
    const char* line;
  } cases[] = {
      {"splash", {}, "proc TAVO3 line 5, paused..."},
      {"first-run notice", {' '}, "proc TAVO3 line 6, paused..."},
      {"main menu", {' ', 'x'}, "proc TAVO3 line 11, paused..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    for (int k : c.before)
      term.key(k);
    term.key(Key::kAltC).key('n');
    try {
      runProgram(app);
      ADD_FAILURE() << "the program went on";
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.line, c.line);
    }
    EXPECT_TRUE(term.done());
    EXPECT_FALSE(fs::exists("DAT.MEM"));
    table.close();
  }
}

// DAT.MEM present (under a lower-case name): loaded, no notice, the bar on
// "Einnahmen"; ENDE rewrites that same file although nothing changed.
TEST_F(Tavo3Start, ExistingSystemDataIsLoadedAndRewritten) {
  SystemData saved;
  saved.rates[1] = Number::integer(16);
  saved.sourceName(1) = "Hauptkasse";
  saved.KZAEHL = Number::integer(3);
  ASSERT_TRUE(saveSystemData(con.environment(), saved, "dat.mem"));
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time("dat.mem", old);

  term.key(' ').key(Key::kDown, 4).key(Key::kEnter);  // Einnahmen + 4 = ENDE
  runProgram(app);
  EXPECT_TRUE(term.done());
  EXPECT_EQ(term.waitedMs(), 0);
  EXPECT_EQ(sys.rates[1].value(), 16);
  EXPECT_EQ(sys.sourceName(1), "Hauptkasse");
  EXPECT_EQ(sys.KZAEHL.value(), 3);

  EXPECT_GT(fs::last_write_time("dat.mem"), old);
  int memFiles = 0;
  for (const auto& e : fs::directory_iterator(".")) {
    std::string name = e.path().filename().string();
    if (name == "dat.mem" || name == "DAT.MEM") ++memFiles;
  }
  EXPECT_EQ(memFiles, 1);
}

// Another run holds the table: this one passes over it and ends at once with
// a line that says why, before it could rewrite DAT.MEM or anything else.
TEST_F(Tavo3Start, TableHeldByAnotherRunEndsBeforeTouchingAnyFile) {
  SystemData saved;
  saved.sourceName(1) = "Kasse 1";
  ASSERT_TRUE(saveSystemData(con.environment(), saved, "DAT.MEM"));
  {
    BookingTable creator(con.environment());
    ASSERT_TRUE(creator.create("EA.DBF", bookingFields()));
    ASSERT_TRUE(creator.buildIndex("EADAT.NTX"));
  }
  BookingTable other(con.environment());  // the other run, with its own lock on the file
  ASSERT_TRUE(other.open("EA.DBF"));
  const std::string mem = test::readFile("DAT.MEM"), dbf = test::readFile("EA.DBF"),
                    ntx = test::readFile("EADAT.NTX");

  term.key(' ');
  std::optional<ProgramEnd> end;
  try {
    runProgram(app);
  } catch (const ProgramEnd& e) {
    end = e;
  }
  ASSERT_TRUE(end) << "the program went on without its table";
  EXPECT_EQ(end->status, 1);
  EXPECT_EQ(end->line, cp437::lit("EA.DBF wird gerade von einem anderen tavo3 benutzt; dieses "
                                  "tavo3 endet ohne Änderungen."));
  EXPECT_TRUE(term.done());
  EXPECT_FALSE(table.isOpen());
  EXPECT_EQ(test::readFile("DAT.MEM"), mem);
  EXPECT_EQ(test::readFile("EA.DBF"), dbf);
  EXPECT_EQ(test::readFile("EADAT.NTX"), ntx);
}

// A DAT.MEM the program does not wholly understand: the twelve entries of an
// earlier run, KM2 impossible, and after them an entry of unknown type.
class Tavo3DoubtfulSystemData : public test::RunFixture {
 protected:
  Tavo3DoubtfulSystemData() {
    SystemData earlier;
    earlier.sourceName(1) = "Hauptkasse";
    earlier.sourceName(4) = "GIROKONTO";
    earlier.KZAEHL = Number::integer(4);
    earlier.rates[1] = Number(250, 4, 1);
    std::string unknown(32, '\0');
    unknown.replace(0, 4, "KXYZ");
    unknown[11] = '\xC1';  // type "A"
    oldFile = systemDataBytes(earlier);
    oldFile.insert(oldFile.size() - 1, unknown + "data");
    test::writeFile("DAT.MEM", oldFile);
  }

  // Runs the program to its end: the stderr line and the status.
  std::pair<int, std::string> run() {
    try {
      const std::string farewell = runProgram(app);
      return {0, cp437::toUtf8(farewell)};
    } catch (const ProgramEnd& e) {
      return {e.status, cp437::toUtf8(e.line)};
    }
  }

  std::string oldFile;
};

// Right after the splash, before the main menu: what was not understood,
// where the old file would go, and the question with NEIN lit first.
TEST_F(Tavo3DoubtfulSystemData, TheNoticeComesAtOnce) {
  term.key(' ').key(Key::kEnter).key(Key::kDown, 4).key(Key::kEnter);
  run();
  ASSERT_GE(term.atKeyWait.size(), 3u);
  const Screen& box = term.atKeyWait[1];
  EXPECT_EQ(box.at(3, 9).ch, kMedium) << "still the splash";
  EXPECT_EQ(text(box, 18, 9, 71),
            "DAT.MEM enthält etwas, das tavo3 nicht versteht:" + std::string(71 - 48, ' '));
  EXPECT_EQ(text(box, 19, 9, 51), "KM2 = 250 ist kein möglicher Steuersatz; es gilt 7.");
  EXPECT_EQ(text(box, 20, 9, 71),
            "Eintrag 13 ist von unbekannter Art; was ab dort steht, blieb ungelesen.");
  EXPECT_EQ(text(box, 21, 9, 52), "Bei JA hebt ENDE die alte Datei als DAT.MEM.ALT auf.");
  EXPECT_EQ(text(box, 23, 10, 58), "Darf ENDE DAT.MEM durch das Verstandene ersetzen ? JA NEIN");
  EXPECT_NE(box.at(23, 64).attr, box.at(23, 61).attr) << "NEIN lit, JA not";
  // The main screen: the notice gone, the bar on Einnahmen (a file exists).
  const Screen& menu = term.atKeyWait[2];
  EXPECT_EQ(text(menu, 9, 49, 25), "Wählen Sie einen Bereich:");
  EXPECT_EQ(text(menu, 24, 9, 12), "VERSION 1.21") << "back from under the box";
  for (int r = 18; r <= 21; ++r)
    EXPECT_EQ(text(menu, r, 0, 80).find("DAT.MEM"), std::string::npos) << "row " << r;
  // What was understood is what the run works with.
  EXPECT_EQ(sys.sourceName(1), "Hauptkasse");
  EXPECT_EQ(sys.sourceName(4), "GIROKONTO");
  EXPECT_EQ(sys.KZAEHL.value(), 4);
  EXPECT_EQ(sys.rates[1].value(), 7);
}

// Each answer, then ENDE (or Alt-C): the files as they are afterwards. The
// old bytes are never lost and never replaced without JA.
TEST_F(Tavo3DoubtfulSystemData, EachAnswerAndTheFilesAfterwards) {
  SystemData understood;
  understood.sourceName(1) = "Hauptkasse";
  understood.sourceName(4) = "GIROKONTO";
  understood.KZAEHL = Number::integer(4);
  const std::string kKept =
      "DAT.MEM enthält etwas, das tavo3 nicht versteht, und bleibt darum unverändert; die "
      "Systemdaten wurden nicht gespeichert.";
  const struct {
    const char* what;
    std::vector<int> answer;  // keys in the yes/no box and after it, before ENDE
    bool ende;                // false: Alt-C and "end" in the main menu
    bool earlierCopy;         // DAT.MEM.ALT exists already
    int status;
    std::string line;
    bool replaced;
    const char* copy;  // where the old bytes are kept; nullptr: nowhere
  } cases[] = {
      {"Enter: NEIN, lit first", {Key::kEnter}, true, false, 1, kKept, false, nullptr},
      {"N", {'N'}, true, false, 1, kKept, false, nullptr},
      {"Esc", {Key::kEsc}, true, false, 1, kKept, false, nullptr},
      {"J",
       {'J'},
       true,
       false,
       0,
       "Die bisherige DAT.MEM ist als DAT.MEM.ALT aufbewahrt.",
       true,
       "DAT.MEM.ALT"},
      {"J, with an earlier copy",
       {'J'},
       true,
       true,
       0,
       "Die bisherige DAT.MEM ist als DAT.MEM.ALT1 aufbewahrt.",
       true,
       "DAT.MEM.ALT1"},
      {"J, then Alt-C", {'J'}, false, false, 1, "", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator("."))
      fs::remove_all(e.path());
    test::writeFile("DAT.MEM", oldFile);
    if (c.earlierCopy) test::writeFile("DAT.MEM.ALT", "an earlier copy");
    sys = SystemData{};
    term.key(' ');
    for (int k : c.answer)
      term.key(k);
    if (c.ende)
      term.key(Key::kDown, 4).key(Key::kEnter);
    else
      term.key(Key::kAltC).key('n');
    const auto [status, line] = run();
    table.close();
    EXPECT_TRUE(term.done());
    EXPECT_EQ(status, c.status);
    if (c.ende) {
      EXPECT_EQ(line, c.line);
    }
    EXPECT_EQ(test::readFile("DAT.MEM"), c.replaced ? systemDataBytes(understood) : oldFile);
    if (c.copy) {
      EXPECT_EQ(test::readFile(c.copy), oldFile);
    } else {
      EXPECT_FALSE(fs::exists("DAT.MEM.ALT"));
    }
    if (c.earlierCopy) {
      EXPECT_EQ(test::readFile("DAT.MEM.ALT"), "an earlier copy");
    }
  }
}

// More doubts than rows: the last row says how many more there are.
TEST_F(Tavo3DoubtfulSystemData, MoreDoubtsThanRows) {
  SystemData odd;
  odd.rates[0] = Number(-50, 4, 1);
  odd.rates[2] = Number(120, 4, 1);
  odd.KZAEHL = Number(1.5, 10, 1);
  test::writeFile("DAT.MEM", systemDataBytes(odd));
  term.key(' ').key(Key::kEsc).key(Key::kDown, 4).key(Key::kEnter);
  run();
  ASSERT_GE(term.atKeyWait.size(), 2u);
  const Screen& box = term.atKeyWait[1];
  EXPECT_EQ(text(box, 19, 9, 51), "KM1 = -50 ist kein möglicher Steuersatz; es gilt 0.");
  EXPECT_EQ(text(box, 20, 9, 26), "... und 2 weitere Stellen.");
}

}  // namespace
}  // namespace tavo3
