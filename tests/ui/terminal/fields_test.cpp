// Field entry on the scripted terminal: what the keys do to a field, what is
// stored when a field is left, refusals, moving between fields, colours and
// the cursor, and fields bound to the current record.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "base/cp437.h"
#include "support/scripted_terminal.h"
#include "ui/terminal/console.h"
#include "ui/terminal/form.h"

namespace tavo3 {
namespace {

using test::ScriptedTerminal;

// A key sequence written as a list of texts (UTF-8, each character one key)
// and named key codes.
using KeyPart = std::variant<const char*, int>;
// Naming the element type lets one braced list mix texts and key codes in a table row. Only the
// pointers to the texts are stored, so pass string literals, which outlive the static tables built
// from them.
std::vector<KeyPart> keys(std::initializer_list<KeyPart> parts) {
  return parts;
}

// Queues the script and returns; the keys are consumed later, when Form::edit() runs. So it has to
// come before edit(), and the script as a whole must finish with a key that ends the entry.
void play(ScriptedTerminal& term, const std::vector<KeyPart>& parts) {
  for (const KeyPart& p : parts) {
    if (auto* s = std::get_if<const char*>(&p))
      term.type(*s);
    else
      term.key(std::get<int>(p));
  }
}

// The cursorCol values in kTextCases are absolute screen columns, kCol plus the offset in the
// field: 12 is the third position. Changing kCol shifts all of them.
constexpr int kRow = 5, kCol = 10;

// Test names from the cases' own names.
struct CaseName {
  // googletest wants these names unique within a suite and without blanks or punctuation, so the
  // name strings in the tables have to keep to letters and digits.
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& p) const {
    return p.param.name;
  }
};

// --- Editing keys on a text field ------------------------------------------

struct TextCase {
  const char* name;
  std::string mask;
  std::string start;          // UTF-8
  std::vector<KeyPart> keys;  // played before the final Enter
  std::string stored;         // UTF-8
  int cursorCol;              // where the cursor stood when Enter came
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it a failing case would be reported as a dump of bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class TextEditing : public ::testing::TestWithParam<TextCase> {};

// Plays one row against a single field and compares the stored text and the cursor. Enter is added
// here, and as the form has just one field, it also ends the entry.
TEST_P(TextEditing, StoresAndPlacesTheCursor) {
  const TextCase& c = GetParam();
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  // The field works on CP437 text, where an umlaut is one byte and one column. The tables are
  // UTF-8, so the value is converted on the way in and back again for the comparison.
  std::string value = cp437::lit(c.start);
  form.field(kRow, kCol, &value, c.mask);
  play(term, c.keys);
  term.key(Key::kEnter);
  form.edit();
  EXPECT_EQ(cp437::toUtf8(value), c.stored);
  // shown() is the screen as it stood at the last key wait, here just before Enter. The live
  // screen would not do, because edit() moves the cursor away when it ends.
  EXPECT_EQ(term.shown().row(), kRow);
  EXPECT_EQ(term.shown().col(), c.cursorCol);
  // Keys left in the script would mean that the entry ended before the case was played through.
  EXPECT_TRUE(term.done());
}

// The stored text keeps the field's length, so deleting pulls the rest left and fills up with
// blanks. BackspaceDeletesLeft: three Rights put the cursor on d (13), Backspace removes c, giving
// "abdef " and column 12. ConfirmKeepsCursorOnLast: W, X and Y fill the three places, the cursor
// stays on the last, and Z replaces Y: "WXZ". MaskLongerThanValuePads: two characters under five
// mask places become five, and the mask's capitals reach the old "ab" too, whereas
// UnchangedFieldStoresNothing leaves "abc" small because nothing was typed.
const TextCase kTextCases[] = {
    {"TypingOverwrites", "", "abcdef", keys({"XY"}), "XYcdef", 12},
    {"InsToggleInserts", "", "abcdef", keys({Key::kIns, "XY"}), "XYabcd", 12},
    {"CtrlVInsertsToo", "", "abcdef", keys({Key::kCtrlV, "X"}), "Xabcde", 11},
    {"InsTwiceOverwritesAgain", "", "abcdef", keys({Key::kIns, Key::kIns, "X"}), "Xbcdef", 11},
    {"RightAndLeft", "", "abcdef", keys({Key::kRight, Key::kRight, Key::kLeft, "Z"}), "aZcdef", 12},
    {"CtrlDAndCtrlS", "", "abcdef", keys({Key::kCtrlD, Key::kCtrlD, Key::kCtrlS, "Z"}), "aZcdef",
     12},
    {"LeftStopsAtFirst", "", "abc", keys({Key::kLeft, "Z"}), "Zbc", 11},
    {"RightStopsAtLast", "", "abc", keys({Key::kRight, Key::kRight, Key::kRight, "Z"}), "abZ", 12},
    {"Home", "", "abc", keys({Key::kRight, Key::kRight, Key::kHome, "Z"}), "Zbc", 11},
    {"EndAfterLastNonBlank", "", "ab    ", keys({Key::kEnd, "Z"}), "abZ   ", 13},
    {"EndOnFullFieldStaysOnLast", "", "abcdef", keys({Key::kEnd}), "abcdef", 15},
    {"EndOnBlankFieldGoesHome", "", "   ", keys({Key::kRight, Key::kEnd}), "   ", 10},
    {"BackspaceDeletesLeft", "", "abcdef",
     keys({Key::kRight, Key::kRight, Key::kRight, Key::kBackspace}), "abdef ", 12},
    {"BackspaceAtFirstDoesNothing", "", "abc", keys({Key::kBackspace}), "abc", 10},
    {"DelDeletesAtCursor", "", "abcdef", keys({Key::kRight, Key::kDel}), "acdef ", 11},
    {"CtrlGDeletesAtCursor", "", "abcdef", keys({Key::kRight, Key::kCtrlG}), "acdef ", 11},
    {"CtrlTDeletesWordRight", "", "abc def ghi", keys({Key::kCtrlF, Key::kCtrlT}), "abc ghi    ",
     14},
    {"CtrlYBlanksToEnd", "", "abcdef", keys({Key::kRight, Key::kRight, Key::kCtrlY}), "ab    ", 12},
    {"CtrlFWordRight", "", "abc def", keys({Key::kCtrlF, "X"}), "abc Xef", 15},
    {"CtrlRightWordRight", "", "abc def", keys({Key::kCtrlRight, "X"}), "abc Xef", 15},
    {"WordRightWithoutNextWordStays", "", "abc def", keys({Key::kCtrlF, Key::kCtrlF}), "abc def",
     14},
    {"CtrlAWordLeft", "", "abc def", keys({Key::kEnd, Key::kCtrlA, "X"}), "abc Xef", 15},
    {"CtrlLeftWordLeft", "", "abc def", keys({Key::kEnd, Key::kCtrlLeft, Key::kCtrlLeft, "X"}),
     "Xbc def", 11},
    {"CtrlURestoresAndStartsAgain", "", "abcdef", keys({"XY", Key::kCtrlU, "Z"}), "Zbcdef", 11},
    {"ConfirmKeepsCursorOnLast", "", "abc", keys({"WXYZ"}), "WXZ", 12},
    {"BangMakesCapitalsUmlautsStay", "!!!!", "    ", keys({"aä1b"}), "Aä1B", 13},
    {"NineTakesDigitsOnly", "9999", "    ", keys({"a1b2"}), "12  ", 12},
    {"OtherMaskCharactersTakeAnything", "XXX", "   ", keys({"aä!"}), "aä!", 12},
    {"NonPrintableKeysRefused", "", "abc", keys({Key::kTab, 127, 1000, "X"}), "Xbc", 11},
    {"MaskLongerThanValuePads", "!!!!!", "ab", keys({Key::kEnd, "c"}), "ABC  ", 13},
    {"UnchangedFieldStoresNothing", "!!!", "abc", keys({Key::kRight}), "abc", 11},
};

// The row's name ends the test's name, as in Keys/TextEditing.StoresAndPlacesTheCursor/Home, so a
// single case can be picked with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Keys, TextEditing, ::testing::ValuesIn(kTextCases), CaseName{});

// --- Number fields ---------------------------------------------------------

struct NumberCase {
  const char* name;
  Number start;
  std::string mask;
  std::vector<KeyPart> keys;  // played before the final Enter
  double value;
  int width, decimals;
};
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.name;
}

class NumberEditing : public ::testing::TestWithParam<NumberCase> {};

// Storing through a mask can change how a number is displayed later, so width and decimals are
// checked along with the value. The row's start is const, hence the copy that the field is bound
// to.
TEST_P(NumberEditing, StoresValueWidthAndDecimals) {
  const NumberCase& c = GetParam();
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Number n = c.start;
  form.field(kRow, kCol, &n, c.mask);
  play(term, c.keys);
  term.key(Key::kEnter);
  form.edit();
  EXPECT_DOUBLE_EQ(n.value(), c.value);
  EXPECT_EQ(n.width(), c.width);
  EXPECT_EQ(n.decimals(), c.decimals);
}

// In the rows with a mask, a changed number keeps its places before the point, takes the mask's
// decimals and is at least as wide as the mask. An integer of width 10 under "99.9" gets 10 + 2 =
// 12; Number(3, 2, 0) under "999.99" would get 2 + 3 = 5 and is raised to 6. Typing before any
// movement clears the field first: 123 and "5" give 5, but Right and "5" give 153. A typed point
// pushes the digits up against it, so "12.5" reads 12.5.
const NumberCase kNumberCases[] = {
    {"RateThroughMaskTakesWidth12", Number::integer(7), "99.9", keys({"7"}), 7, 12, 1},
    {"RateWithPoint", Number::integer(7), "99.9", keys({"7.5"}), 7.5, 12, 1},
    {"UnchangedKeepsWidth", Number::integer(7), "99.9", keys({}), 7, 10, 0},
    {"MovingOnlyKeepsWidth", Number::integer(7), "99.9", keys({Key::kRight, Key::kLeft}), 7, 10, 0},
    {"SecondEditKeepsWidth12", Number(7, 12, 1), "99.9", keys({"16"}), 16, 12, 1},
    {"NeverLessThanMask", Number(3, 2, 0), "999.99", keys({"1"}), 1, 6, 2},
    {"FirstKeyClears", Number::integer(123), "999", keys({"5"}), 5, 10, 0},
    {"MovedFirstNoClear", Number::integer(123), "999", keys({Key::kRight, "5"}), 153, 10, 0},
    {"RefusedFirstKeyStillClearsLater", Number::integer(123), "999", keys({"x5"}), 5, 10, 0},
    {"PointMovesDigitsAgainstIt", Number::integer(0), "999.99", keys({"12.5"}), 12.5, 13, 2},
    {"PointFirstGivesDecimals", Number::integer(0), "999.99", keys({".25"}), 0.25, 13, 2},
    {"Minus", Number::integer(0), "99.9", keys({"-5"}), -5, 12, 1},
    {"LettersRefused", Number::integer(0), "999", keys({"1a2"}), 12, 10, 0},
    {"ReadStopsAtBlank", Number::integer(0), "999", keys({"1", Key::kRight, "2"}), 1, 10, 0},
    {"NoMaskKeepsWidthAndDecimals", Number(1.5, 8, 2), "", keys({"3.25"}), 3.25, 8, 2},
    {"CtrlURestoresNumber", Number::integer(42), "99", keys({"7", Key::kCtrlU}), 42, 10, 0},
};

INSTANTIATE_TEST_SUITE_P(Keys, NumberEditing, ::testing::ValuesIn(kNumberCases), CaseName{});

// Typing the same 7 still counts as a change: the width goes from 10 to 12 and one decimal
// appears, so the display grows from nine blanks and "7" to nine blanks and "7.0".
TEST(NumberField, EditedRateShowsWithoutMaskAsNineBlanksAndSevenPointZero) {
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Number km2 = Number::integer(7);
  EXPECT_EQ(km2.display(), "         7");
  form.field(kRow, kCol, &km2, "99.9");
  EXPECT_EQ(con.screen().text(kRow, kCol, 4), " 7.0");
  term.type("7").key(Key::kEnter);
  form.edit();
  EXPECT_EQ(km2.display(), "         7.0");
  EXPECT_EQ(con.screen().text(kRow, kCol, 4), " 7.0");
}

// A number outside the range is written to the variable before the refusal. Esc drops just what
// was typed since then, so 5 remains and not the initial 1.
TEST(NumberField, OutOfRangeIsRefusedButStaysStoredAndEscKeepsIt) {
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Number eggs = Number::integer(1);
  form.field(kRow, kCol, &eggs, "9", std::pair<double, double>(1, 3));
  // 5 and Enter: refused, the cursor back on the field's first position.
  term.type("5").key(Key::kEnter);
  // The key that follows edits the field again: Esc ends the entry.
  term.key(Key::kEsc);
  form.edit();
  EXPECT_EQ(eggs.value(), 5);
  EXPECT_EQ(term.shown().row(), kRow);
  EXPECT_EQ(term.shown().col(), kCol);
  // One flush stands for one refusal. Keys queued with key() or type() survive it, which is why
  // the Esc still arrives; those queued with typeAhead() do not.
  EXPECT_EQ(term.flushes(), 1);
  EXPECT_EQ(term.shown().rowText(0), std::string(kCols, ' '));  // no message
}

// The 45 is above 30, so Enter refuses it and discards what was typed ahead. After a refusal the
// first key clears the number field again, as on first entry.
TEST(NumberField, RefusalDropsTypedAheadKeysAndTheNextKeyEditsAgain) {
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Number n = Number::integer(1);
  form.field(kRow, kCol, &n, "99", std::pair<double, double>(1, 30));
  // 45 is refused; the "2" typed ahead is dropped, so the "7" that follows
  // starts the field afresh (kept, the "2" would have made it 27).
  term.type("45").key(Key::kEnter).typeAhead("2").type("7").key(Key::kEnter);
  form.edit();
  EXPECT_EQ(n.value(), 7);
  EXPECT_EQ(term.flushes(), 1);
  EXPECT_TRUE(term.done());
}

// Starting from 2 makes both typed values real changes, so each one is stored and has to pass the
// range check.
TEST(NumberField, RangeIncludesBothEnds) {
  for (const char* typed : {"1", "3"}) {
    ScriptedTerminal term;
    Console con(term, term);
    Form form(con.keys(), con.screen());
    Number eggs = Number::integer(2);
    form.field(kRow, kCol, &eggs, "9", std::pair<double, double>(1, 3));
    term.type(typed).key(Key::kEnter);
    form.edit();  // a refusal would run out of keys
    EXPECT_EQ(eggs.value(), std::stod(typed));
  }
}

// --- Date fields -----------------------------------------------------------

TEST(DateField, TypedDigitsSkipThePoints) {
  // Trace of "3112.91": 31 fills the day, the cursor jumps over the point, 12 fills the month and
  // the cursor jumps again. The typed point finds no digit place to fill and changes nothing, then
  // 91 fills the year.
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Date d;
  form.field(kRow, kCol, &d);
  EXPECT_EQ(con.screen().text(kRow, kCol, 8), "  .  .  ");
  term.type("3112.91").key(Key::kEnter);  // the point is refused
  form.edit();
  EXPECT_EQ(d, *Date::fromYmd(1991, 12, 31));
  EXPECT_EQ(con.screen().text(kRow, kCol, 8), "31.12.91");
}

// 31 February is refused twice, the second time without any new typing, so an unchanged field is
// checked again. "28" then overwrites just the day, because a date field is not cleared by the
// first key as a number field is; month and year stay from the refused text.
TEST(DateField, ImpossibleDateRefusedFieldHoldsEmptyDateUntilValid) {
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Date d = *Date::fromYmd(1990, 5, 1);
  form.field(kRow, kCol, &d);
  term.type("310291").key(Key::kEnter);
  // Refused: the typed text stays visible, the cursor on the first position.
  term.key(Key::kEnter);  // unchanged and still impossible: refused again
  term.type("28").key(Key::kEnter);
  form.edit();
  EXPECT_EQ(d, *Date::fromYmd(1991, 2, 28));
  EXPECT_EQ(term.flushes(), 2);
}

// Start from a real date, so that the empty result can come from nothing but the refusal: it has
// already stored the empty date, and Esc does not bring 1 May 1990 back.
TEST(DateField, ImpossibleDateThenEscLeavesEmptyDate) {
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Date d = *Date::fromYmd(1990, 5, 1);
  form.field(kRow, kCol, &d);
  term.type("310291").key(Key::kEnter);
  term.key(Key::kEsc);
  // The shown screen is the one of the last key wait, after the refusal.
  form.edit();
  EXPECT_TRUE(d.empty());
  // Variable and screen differ on purpose here: the variable is empty while the field still shows
  // the refused text for correction.
  EXPECT_EQ(cp437::toUtf8(term.shown().text(kRow, kCol, 8)), "31.02.91");
  EXPECT_EQ(term.shown().col(), kCol);
}

TEST(DateField, BlanksGiveTheEmptyDate) {
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Date d = *Date::fromYmd(1990, 5, 1);
  form.field(kRow, kCol, &d);
  // Ctrl-Y works from the cursor to the end, and the cursor starts on the first position, so the
  // whole date goes blank. It is accepted at the first Enter; a refusal would ask for a key that
  // the script does not have.
  term.key(Key::kCtrlY).key(Key::kEnter);
  form.edit();
  EXPECT_TRUE(d.empty());
}

TEST(DateField, PartlyBlankDateIsRefused) {
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Date d;
  form.field(kRow, kCol, &d);
  // Day and month without a year are neither a date nor blank. The Esc is needed because the
  // refused field keeps the entry open.
  term.type("0101").key(Key::kEnter).key(Key::kEsc);
  form.edit();
  EXPECT_EQ(term.flushes(), 1);
  EXPECT_TRUE(d.empty());
}

struct YearCase {
  int todayYear;
  const char* typed;  // ddmmyy
  int year;
};
void PrintTo(const YearCase& c, std::ostream* os) {
  *os << c.typed << " in " << c.todayYear << " -> " << c.year;
}

class TwoDigitYear : public ::testing::TestWithParam<YearCase> {};

// Two digits are placed in the hundred years from 80 before today's year to 19 after it. For 2026
// that is 1946 to 2045, so 46 gives 1946 and 45 gives 2045; for 2081 it is 2001 to 2100, so 00
// gives 2100. The terminal supplies today's date, which keeps the result independent of the real
// clock.
TEST_P(TwoDigitYear, LiesInTheWindowAroundToday) {
  const YearCase& c = GetParam();
  ScriptedTerminal term(*Date::fromYmd(c.todayYear, 6, 15));
  Console con(term, term);
  Form form(con.keys(), con.screen());
  Date d;
  form.field(kRow, kCol, &d);
  term.type(c.typed).key(Key::kEnter);
  form.edit();
  // Stops here if the date was refused, since the year of an empty date would say nothing about
  // the window.
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.year(), c.year);
  // Shown and kept as typed: dd.mm.yy.
  EXPECT_EQ(con.screen().text(kRow, kCol, 8).substr(6), std::string(c.typed).substr(4));
}

INSTANTIATE_TEST_SUITE_P(
    Window, TwoDigitYear,
    ::testing::Values(YearCase{2026, "010146", 1946}, YearCase{2026, "311245", 2045},
                      YearCase{2026, "010126", 2026}, YearCase{2026, "010191", 1991},
                      YearCase{2000, "010120", 1920}, YearCase{2000, "311219", 2019},
                      YearCase{2081, "010101", 2001}, YearCase{2081, "010100", 2100}),
    [](const auto& p) {
      // Builds names such as Year46In2026 from the last two typed digits and today's year. Day and
      // month are left out, so two rows that differ in those alone would clash.
      return "Year" + std::string(p.param.typed).substr(4) + "In" +
             std::to_string(p.param.todayYear);
    });

// --- Several fields --------------------------------------------------------

struct MoveCase {
  const char* name;
  // No Enter is added to these scripts, so each row must hold the key that ends the form; without
  // one edit() would run out of keys.
  std::vector<KeyPart> keys;  // the whole script
  std::string a, b, c;
};
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.name;
}

class FieldMoves : public ::testing::TestWithParam<MoveCase> {};

// The three one-character fields start with their own names, so a letter that is still small shows
// that its field was not changed.
TEST_P(FieldMoves, StoreWhereTheKeysLed) {
  const MoveCase& m = GetParam();
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  std::string a = "a", b = "b", c = "c";
  form.field(1, 0, &a);
  form.field(2, 0, &b);
  form.field(3, 0, &c);
  play(term, m.keys);
  form.edit();
  EXPECT_EQ(a, m.a);
  EXPECT_EQ(b, m.b);
  EXPECT_EQ(c, m.c);
  EXPECT_TRUE(term.done());
  EXPECT_EQ(form.fields().size(), 3u);  // the fields stay declared
}

// Leaving a field stores it, whichever key leads out, except Esc. In EscDropsOnlyTheCurrentTyping
// X is stored by Enter, while Y is lost and b stays. In DownStaysOnLast Down and Ctrl-X lead to
// the third field, Ctrl-J has nowhere to go, and Z lands there. Enter on the last field ends the
// form; PgUp, PgDn and Ctrl-W, R and C end it from any field tried here.
const MoveCase kMoveCases[] = {
    {"EnterThroughAllEnds", keys({"X", Key::kEnter, "Y", Key::kEnter, "Z", Key::kEnter}), "X", "Y",
     "Z"},
    {"DownStaysOnLast", keys({Key::kDown, Key::kCtrlX, Key::kCtrlJ, "Z", Key::kEnter}), "a", "b",
     "Z"},
    {"UpStaysOnFirst", keys({Key::kUp, Key::kCtrlE, "X", Key::kPgDn}), "X", "b", "c"},
    {"UpGoesBack", keys({Key::kEnter, Key::kUp, "X", Key::kCtrlW}), "X", "b", "c"},
    {"CtrlEndAndCtrlHome", keys({Key::kCtrlEnd, "Z", Key::kCtrlHome, "X", Key::kPgUp}), "X", "b",
     "Z"},
    {"CtrlRCtrlCEnd", keys({"X", Key::kCtrlR}), "X", "b", "c"},
    {"CtrlCEnds", keys({Key::kEnter, "Y", Key::kCtrlC}), "a", "Y", "c"},
    {"EscDropsOnlyTheCurrentTyping", keys({"X", Key::kEnter, "Y", Key::kEsc}), "X", "b", "c"},
};

INSTANTIATE_TEST_SUITE_P(Keys, FieldMoves, ::testing::ValuesIn(kMoveCases), CaseName{});

// The insert switch belongs to the console's keys and not to the form, so a second form finds it
// on. X then pushes "abc" right, and the c drops off the end: "Xab".
TEST(FieldEntry, InsertModeStaysForLaterEntries) {
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  std::string a = "abc";
  form.field(1, 0, &a);
  term.key(Key::kIns).key(Key::kEnter);
  form.edit();
  EXPECT_TRUE(con.keys().insertMode);
  Form later(con.keys(), con.screen());
  later.field(1, 0, &a);
  term.type("X").key(Key::kEnter);
  later.edit();
  EXPECT_EQ(a, "Xab");
}

TEST(FieldEntry, ColoursCursorAndDeclaration) {
  ScriptedTerminal term;
  Console con(term, term);
  Form form(con.keys(), con.screen());
  con.setColor("W/B,N/W,,,GR+/B");
  const Attr unselected = con.screen().color().unselected();
  const Attr enhanced = con.screen().color().enhanced();
  // With equal colours the attribute checks below would pass whatever the form did.
  ASSERT_NE(unselected, enhanced);
  con.cursorOn(false);
  std::string a = "abc", b = "def";
  con.screen().setCursor(4, 3);
  // The label fills columns 3 to 7 and leaves the cursor on 8. fieldAfter() counts from there, so
  // nothing may move the cursor between the two calls; one blank further is column 9.
  con.say(4, 3, "Name:");
  form.fieldAfter(&a);
  form.field(6, 20, &b);
  ASSERT_EQ(form.fields().size(), 2u);
  // Shown at once in the unselected colour; one blank after the label.
  EXPECT_EQ(con.screen().text(4, 9, 3), "abc");
  EXPECT_EQ(con.screen().at(4, 9).attr, unselected);
  EXPECT_EQ(con.screen().at(6, 20).attr, unselected);

  // The first Enter moves from a to b, the second ends the form. The last key wait therefore has b
  // as the current field.
  term.key(Key::kEnter).key(Key::kEnter);
  form.edit();
  // At the last key wait the second field was current.
  EXPECT_EQ(term.shown().at(6, 20).attr, enhanced);
  EXPECT_EQ(term.shown().at(4, 9).attr, unselected);
  EXPECT_EQ(term.shown().row(), 6);
  EXPECT_EQ(term.shown().col(), 20);
  EXPECT_FALSE(term.shown().cursorVisible());  // field entry leaves it alone
  // Afterwards: all unselected, the cursor at (23, 0).
  EXPECT_EQ(con.screen().at(6, 20).attr, unselected);
  EXPECT_EQ(con.screen().row(), 23);
  EXPECT_EQ(con.screen().col(), 0);

  // The next form starts without fields.
  EXPECT_TRUE(Form(con.keys(), con.screen()).fields().empty());
}

}  // namespace
}  // namespace tavo3
