// The light-bar menu: start rules, every key, wrap-around, first-letter
// choice, empty prompts, colours, the cursor and used-up prompts.
#include "ui/terminal/menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "support/scripted_terminal.h"
#include "ui/terminal/console.h"

namespace tavo3 {
namespace {

using test::ScriptedTerminal;

// These two have to match the colour string set in the MenuTest constructor; change them together.
constexpr Attr kStandard = 0x17;  // W/B
constexpr Attr kEnhanced = 0x30;  // /BG

// Each text is 21 characters wide, blanks included, so the bar has the same width on all rows. The
// first and the last both begin with E, which the letter cases in the table rely on.
const char* const kMainMenu[] = {
    "      Einnahmen      ", "      Ausgaben       ", "      Berichte       ",
    " Organisationsdaten  ", "        ENDE         ",
};

class MenuTest : public ::testing::Test {
 protected:
  // Prompts are drawn as soon as they are declared, so the colours must be set before the first
  // one.
  MenuTest() { con.setColor("W/B,/BG,,,+W/B"); }
  void mainMenu() {
    for (int i = 0; i < 5; ++i)
      menu().prompt(12 + i, 53, kMainMenu[i]);
  }
  // The menu being built; a wrapping one, as the program's menus are.
  Menu& menu() {
    // Built on first use and then kept for the whole test. A test that runs a second menu declares
    // its prompts again on the same object, since run() uses them up.
    if (!menu_) menu_.emplace(Menu(con.keys(), con.screen()).wrap());
    return *menu_;
  }
  int run(int& var) { return menu().run(var); }
  Attr attrOfRow(int r) const { return con.screen().at(r, 53).attr; }
  // The order of these members matters: the console is built on the terminal and the menu on the
  // console, so each must be constructed before, and destroyed after, the next.
  ScriptedTerminal term;
  Console con{term, term};
  std::optional<Menu> menu_;
};

struct MenuCase {
  const char* name;
  int start;
  bool wrap;
  // Holds key codes and plain characters alike; no Enter is added, so each row brings its own
  // ending key.
  std::vector<int> keys;
  int expected;
};

void PrintTo(const MenuCase& c, std::ostream* os) {
  *os << c.name;
}

class MenuKeys : public MenuTest, public ::testing::WithParamInterface<MenuCase> {};

// The choice comes back twice, as the result and in the variable, and both must agree. The wrap
// set here replaces the one that menu() switches on.
TEST_P(MenuKeys, EndsWithExpectedChoice) {
  const MenuCase& c = GetParam();
  mainMenu();
  menu().wrap(c.wrap);
  for (int k : c.keys)
    term.key(k);
  int var = c.start;
  EXPECT_EQ(run(var), c.expected);
  EXPECT_EQ(var, c.expected);
  EXPECT_TRUE(term.done()) << "keys left over: the menu ended too early";
}

// The Enter key, not the letter: in the table {E} confirms the bar, while {'E'} chooses by first
// letter.
constexpr int E = Key::kEnter;

// A start of 0 means the first prompt, and one outside the range the last: both 6 and -1 give 5. A
// letter is searched from the top and not from the bar: 'E' with the bar on 3 gives 1, though
// prompt 5 begins with E as well. Letter rows have no Enter, because a match ends the menu at
// once. PgUpEnds moves from 2 to 3 and returns 3, whereas Esc returns 0 wherever the bar is.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuKeys,
    ::testing::Values(
        // Start rules.
        MenuCase{"StartZero", 0, true, {E}, 1}, MenuCase{"StartInRange", 3, true, {E}, 3},
        MenuCase{"StartLast", 5, true, {E}, 5}, MenuCase{"StartTooLarge", 6, true, {E}, 5},
        MenuCase{"StartNegative", -1, true, {E}, 5},
        // Previous and next, every key.
        MenuCase{"Up", 3, true, {Key::kUp, E}, 2}, MenuCase{"Left", 3, true, {Key::kLeft, E}, 2},
        MenuCase{"CtrlE", 3, true, {Key::kCtrlE, E}, 2},
        MenuCase{"CtrlS", 3, true, {Key::kCtrlS, E}, 2},
        MenuCase{"Down", 3, true, {Key::kDown, E}, 4},
        MenuCase{"Right", 3, true, {Key::kRight, E}, 4},
        MenuCase{"CtrlX", 3, true, {Key::kCtrlX, E}, 4},
        MenuCase{"CtrlD", 3, true, {Key::kCtrlD, E}, 4},
        MenuCase{"Home", 4, true, {Key::kHome, E}, 1}, MenuCase{"End", 2, true, {Key::kEnd, E}, 5},
        // Wrap-around only when switched on.
        MenuCase{"UpWraps", 1, true, {Key::kUp, E}, 5},
        MenuCase{"DownWraps", 5, true, {Key::kDown, E}, 1},
        MenuCase{"UpStopsWithoutWrap", 1, false, {Key::kUp, E}, 1},
        MenuCase{"DownStopsWithoutWrap", 5, false, {Key::kDown, Key::kDown, E}, 5},
        // Ending keys.
        MenuCase{"PgUpEnds", 2, true, {Key::kDown, Key::kPgUp}, 3},
        MenuCase{"PgDnEnds", 2, true, {Key::kPgDn}, 2},
        MenuCase{"CtrlWEnds", 2, true, {Key::kUp, Key::kCtrlW}, 1},
        MenuCase{"EscGivesZero", 3, true, {Key::kDown, Key::kEsc}, 0},
        // First letters: the first prompt that matches, either case, at once.
        MenuCase{"UpperE", 3, true, {'E'}, 1}, MenuCase{"LowerE", 3, true, {'e'}, 1},
        MenuCase{"LetterO", 1, true, {'o'}, 4}, MenuCase{"LetterB", 1, true, {'B'}, 3},
        MenuCase{"NoMatchDoesNothing", 2, true, {'z', ' ', '9', E}, 2},
        // Keys without a meaning in the menu are ignored.
        MenuCase{
            "OtherKeysIgnored", 2, true, {Key::kIns, Key::kDel, Key::kTab, Key::kCtrlA, E}, 2}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MenuTest, HighlightFollowsTheBarAndChosenStaysEnhanced) {
  mainMenu();
  for (int r = 12; r <= 16; ++r)
    EXPECT_EQ(attrOfRow(r), kStandard) << "prompt shown at once";
  EXPECT_EQ(con.screen().text(13, 53, 21), kMainMenu[1]);
  std::vector<std::vector<Attr>> seen;
  std::vector<int> vars;
  int var = 2;
  // Runs just before each key is awaited, so three keys give three snapshots. It refers to locals
  // of this test, so no key may be awaited once they are gone.
  con.setBeforeKeyWait([&] {
    std::vector<Attr> attrs;
    for (int r = 12; r <= 16; ++r)
      attrs.push_back(attrOfRow(r));
    seen.push_back(attrs);
    vars.push_back(var);
  });
  term.key(Key::kDown).key(Key::kDown).key(Key::kEnter);
  run(var);
  ASSERT_EQ(seen.size(), 3u);
  const Attr S = kStandard, H = kEnhanced;
  // Choice n stands on row 11 + n: the bar starts on row 13 for 2 and ends on row 15 for 4.
  EXPECT_EQ(seen[0], (std::vector<Attr>{S, H, S, S, S}));
  EXPECT_EQ(seen[1], (std::vector<Attr>{S, S, H, S, S}));
  EXPECT_EQ(seen[2], (std::vector<Attr>{S, S, S, H, S}));
  EXPECT_EQ(vars, (std::vector<int>{2, 3, 4})) << "the variable follows every move";
  for (int r = 12; r <= 16; ++r)
    EXPECT_EQ(attrOfRow(r), r == 15 ? H : S) << r;
  EXPECT_EQ(con.screen().text(15, 53, 21), kMainMenu[3]);
}

// No Enter is queued, so the letter alone must both move the bar and end the menu. The start row
// 16 has to lose its highlight.
TEST_F(MenuTest, LetterChoiceHighlightsTheChosenPrompt) {
  mainMenu();
  term.key('A');
  int var = 5;
  run(var);
  EXPECT_EQ(var, 2);
  EXPECT_EQ(attrOfRow(13), kEnhanced);
  EXPECT_EQ(attrOfRow(16), kStandard);
}

TEST_F(MenuTest, CursorHiddenWhileRunningRestoredAndAt23Col0) {
  for (bool cursorWas : {false, true}) {
    mainMenu();
    con.cursorOn(cursorWas);
    // Starts as true, so the test also fails if the hook is never called.
    bool visibleDuringWait = true;
    // The hook refers to this round's variable and is therefore set anew before each run.
    con.setBeforeKeyWait([&] { visibleDuringWait = con.screen().cursorVisible(); });
    term.key(Key::kEnter);
    int var = 1;
    run(var);
    EXPECT_FALSE(visibleDuringWait);
    EXPECT_EQ(con.screen().cursorVisible(), cursorWas);
    EXPECT_EQ(con.screen().row(), 23);
    EXPECT_EQ(con.screen().col(), 0);
    EXPECT_FALSE(term.shown().cursorVisible()) << "the terminal was shown the hidden cursor";
  }
}

// The empty prompt still counts: Down from Alpha stops on it and returns 2. The text already at
// its place survives even while the bar is there.
TEST_F(MenuTest, EmptyPromptHasItsNumberAndNoLetter) {
  con.say(6, 10, "xxxx");
  menu().prompt(5, 10, "Alpha");
  menu().prompt(6, 10, "");
  menu().prompt(7, 10, "Gamma");
  EXPECT_EQ(con.screen().text(6, 10, 4), "xxxx") << "an empty prompt shows nothing";
  term.key(Key::kDown).key(Key::kEnter);
  int var = 1;
  EXPECT_EQ(run(var), 2);
  EXPECT_EQ(con.screen().text(6, 10, 4), "xxxx");

  // No character key reaches it: the blank finds nothing, G finds Gamma.
  menu().prompt(5, 10, "Alpha");
  menu().prompt(6, 10, "");
  menu().prompt(7, 10, "Gamma");
  term.key(' ').key('g');
  var = 2;
  EXPECT_EQ(run(var), 3);
}

TEST_F(MenuTest, LetterSkipsLeadingBlankTabAndLineFeed) {
  menu().prompt(1, 0, "  Ausgaben");
  menu().prompt(2, 0, "\t\n Xylophon");
  menu().prompt(3, 0,
                "\x8E"
                "nderung");  // Änderung
  term.key('x');
  int var = 1;
  EXPECT_EQ(run(var), 2);

  // Umlauts compare as they are: ä does not choose Ä.
  menu().prompt(1, 0, "  Ausgaben");
  menu().prompt(2, 0,
                "\x8E"
                "nderung");
  // The 0x84 is ä and must be passed over, the 0x8E is Ä and chooses prompt 2. If the two were
  // treated alike, the menu would end on the first key and done() would be false.
  term.key(0x84).key(0x8E);
  var = 1;
  EXPECT_EQ(run(var), 2);
  EXPECT_TRUE(term.done());
}

// Without prompts the start rules do not apply: 3 is handed back as it is, not pulled into a
// range.
TEST_F(MenuTest, ZeroPromptsEndAtOnceAndVariableUnchanged) {
  int var = 3;
  EXPECT_EQ(run(var), 3);
  EXPECT_EQ(var, 3);
  // The script is empty: reading a key would have failed the test.
}

TEST_F(MenuTest, PromptsAreUsedUp) {
  mainMenu();
  term.key(Key::kEnter);
  int var = 1;
  run(var);
  var = 4;
  EXPECT_EQ(run(var), 4) << "a second menu without prompts ends at once";
}

TEST_F(MenuTest, EachMenuStartsWithoutPromptsOrWrapAround) {
  term.key(Key::kUp).key(Key::kEnter);
  // Up from 1 reaches 2 by wrapping; the same keys without wrap() stay on 1. This form of run()
  // takes the start as a plain value, so the result is the only way to get the choice.
  EXPECT_EQ(Menu(con.keys(), con.screen()).wrap().prompt(1, 0, "A").prompt(2, 0, "B").run(1), 2);
  // The next menu keeps nothing of the last: no wrap unless asked for.
  term.key(Key::kUp).key(Key::kEnter);
  EXPECT_EQ(Menu(con.keys(), con.screen()).prompt(1, 0, "A").prompt(2, 0, "B").run(1), 1);
  EXPECT_TRUE(term.done());
}

// Two columns of 25 rows hold the 33 prompts. The last has i = 32, which gives row 7 and column
// 40; it is drawn but cannot be chosen, so End stops on 32.
TEST_F(MenuTest, AtMost32PromptsAreKept) {
  for (int i = 0; i < 33; ++i)
    menu().prompt(i % 25, (i / 25) * 40, "P" + std::to_string(i + 1));
  EXPECT_EQ(con.screen().text(7, 40, 3), "P33") << "shown anyway";
  term.key(Key::kEnd).key(Key::kEnter);
  int var = 1;
  EXPECT_EQ(run(var), 32);
}

// The key after Alt-C answers a question and is not a menu choice. Y goes on with the bar where it
// was, on 2; N leaves run() by throwing ProgramEnd.
TEST_F(MenuTest, AltCInMenuResumesOrEnds) {
  mainMenu();
  term.key(Key::kDown).key(Key::kAltC).key('Y').key(Key::kEnter);
  int var = 1;
  EXPECT_EQ(run(var), 2);

  mainMenu();
  term.key(Key::kAltC).key('N');
  var = 1;
  EXPECT_THROW(run(var), ProgramEnd);
}

}  // namespace
}  // namespace tavo3
