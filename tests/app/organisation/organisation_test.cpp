// The organisation dialogs on the scripted terminal: the organisationMenu menu, the
// register count, the account names and the VAT rates, down to the bytes
// they leave in DAT.MEM.
#include "app/organisation/organisation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp437.h"
#include "support/run_context.h"

namespace tavo3 {
namespace {

// An account that is in use but has no name holds 20 blanks. An account not in use holds an empty
// string, and the tests below keep the two apart.
const std::string kBlankName(20, ' ');

// Brings a name to the 20 characters at which the account dialog stores it. The input has to be
// CP437, one byte per character, because resize counts bytes; a longer name would be cut.
std::string padded(std::string_view cp437name) {
  std::string s(cp437name);
  s.resize(20, ' ');
  return s;
}

// Fixture with all eight sources named: 1 to 3 are the registers, 4 to 8 the accounts. Starting
// full lets a test see which names a lower count empties. Tests that need fewer clear names
// themselves before they run a dialog.
class Organisation : public test::RunFixture {
 protected:
  void SetUp() override {
    // Distinct slots, so the bar and the current field can be told apart.
    con.setColor("W/B,N/W,,,GR+/B");
    // Names in use before the dialog runs.
    sys.sourceName(1) = "Kasse 1";
    // Register names are stored without padding, unlike the account names below, so comparisons
    // must use the bare text.
    sys.sourceName(2) = "Kasse 2";
    sys.sourceName(3) = "Kasse 3";
    sys.sourceName(4) = padded("ERSTE");
    sys.sourceName(5) = padded("ZWEITE");
    sys.sourceName(6) = padded("DRITTE");
    sys.sourceName(7) = padded("VIERTE");
    sys.sourceName(8) = padded("FUENFTE");
  }
  std::vector<std::string> accounts() const {
    return {sys.sourceName(4), sys.sourceName(5), sys.sourceName(6), sys.sourceName(7),
            sys.sourceName(8)};
  }
};

// --- cashRegisterDialog -------------------------------------------------------------------

struct RegisterCase {
  const char* name;
  std::vector<int> keys;  // key codes; characters as themselves
  // The names expected in sources 1 to 3 afterwards; an empty one means that the register is not
  // in use.
  std::string kas1, kas2, kas3;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const RegisterCase& c, std::ostream* os) {
  *os << c.name;
}

class Registers : public Organisation, public ::testing::WithParamInterface<RegisterCase> {};

// Starts with one register under a name of its own. The dialog writes the fixed names on each way
// out, so "alt" becomes "Kasse 1" even when Esc is the first key.
TEST_P(Registers, CountSetsTheFixedNames) {
  const RegisterCase& c = GetParam();
  sys.sourceName(2) = "";
  sys.sourceName(3) = "";
  sys.sourceName(1) = "alt";
  for (int k : c.keys)
    term.key(k);
  cashRegisterDialog(app);
  EXPECT_EQ(sys.sourceName(1), c.kas1);
  EXPECT_EQ(sys.sourceName(2), c.kas2);
  EXPECT_EQ(sys.sourceName(3), c.kas3);
  EXPECT_TRUE(term.done());
}

// Only a count confirmed with Enter is taken. After '2' and Esc the typed digit is dropped and the
// one register in use stays, so source 2 remains empty.
INSTANTIATE_TEST_SUITE_P(
    Sys1, Registers,
    ::testing::Values(
        RegisterCase{"EnterAtOnce", {Key::kEnter}, "Kasse 1", "", ""},
        RegisterCase{"EscAtOnce", {Key::kEsc}, "Kasse 1", "", ""},
        RegisterCase{"Two", {'2', Key::kEnter}, "Kasse 1", "Kasse 2", ""},
        RegisterCase{"Three", {'3', Key::kEnter}, "Kasse 1", "Kasse 2", "Kasse 3"},
        // Esc drops the typing that was never stored: the count stays 1.
        RegisterCase{"TwoThenEscIsOne", {'2', Key::kEsc}, "Kasse 1", "", ""},
        // 4 is refused; Esc then gives back the count in use, one register.
        RegisterCase{
            "FourRefusedThenEscIsTheCountInUse", {'4', Key::kEnter, Key::kEsc}, "Kasse 1", "", ""}),
    [](const ::testing::TestParamInfo<RegisterCase>& p) { return std::string(p.param.name); });

// The refusal shows no message that would need a key: the "2" typed next goes straight into the
// field. The fixture starts with three registers, so accepting 2 must also empty source 3.
TEST_F(Organisation, RegisterCountFourIsRefusedSilentlyAndTheFieldStays) {
  term.type("4").key(Key::kEnter);  // refused
  term.type("2").key(Key::kEnter);
  cashRegisterDialog(app);
  EXPECT_EQ(sys.sourceName(1), "Kasse 1");
  EXPECT_EQ(sys.sourceName(2), "Kasse 2");
  EXPECT_EQ(sys.sourceName(3), "");
  // One refused entry flushes the input once. The scripted keys queued after it are still read, or
  // the count of 2 could not have been stored.
  EXPECT_EQ(term.flushes(), 1);
  EXPECT_TRUE(term.done());
}

// The cursor is switched off beforehand to check that this dialog leaves it off while it asks,
// unlike the VAT rate dialog.
TEST_F(Organisation, RegisterDialogLayout) {
  con.cursorOn(false);
  term.key(Key::kEsc);
  cashRegisterDialog(app);
  const Screen& s = term.shown();  // as the count was asked
  EXPECT_EQ(textAt(7, 14, 6), "KASSEN");
  EXPECT_EQ(textAt(10, 11, 19), "Sie können bis zu 3");
  EXPECT_EQ(textAt(11, 11, 17), "Kassen verwalten.");
  EXPECT_EQ(textAt(13, 11, 20), "Geben Sie die Anzahl");
  // The text starts in column 11, so the digit stands in column 17, the cell whose colour and
  // cursor position are checked next.
  EXPECT_EQ(textAt(14, 11, 7), "ein:  3");  // all three in use
  EXPECT_EQ(s.at(14, 17).attr, con.screen().color().enhanced());
  EXPECT_EQ(s.row(), 14);
  EXPECT_EQ(s.col(), 17);
  EXPECT_FALSE(s.cursorVisible());
}

// --- accountDialog -------------------------------------------------------------------

TEST_F(Organisation, AccountNamesInCapitalsPaddedUmlautsAsTyped) {
  term.type("2").key(Key::kEnter);
  // Ctrl-Y clears the offered name first. Without it the typed letters would replace only the
  // beginning of the old name and leave the rest standing.
  term.key(Key::kCtrlY).type("Sparkasse Köln").key(Key::kEnter);
  term.key(Key::kCtrlY).type("postbank").key(Key::kEnter);
  accountDialog(app);
  // The plain letters become capitals, while the typed ö stays small: \x94 is its CP437 byte. The
  // escape ends there because L is not a hex digit. The padding counts that byte as one character.
  EXPECT_EQ(sys.sourceName(4), padded("SPARKASSE K\x94LN"));
  EXPECT_EQ(sys.sourceName(5), padded("POSTBANK"));
  // A count of 2 keeps sources 4 and 5 and empties 6 to 8.
  EXPECT_EQ(sys.sourceName(6), "");
  EXPECT_EQ(sys.sourceName(7), "");
  EXPECT_EQ(sys.sourceName(8), "");
  EXPECT_TRUE(term.done());
}

TEST_F(Organisation, EscInAnAccountNameKeepsItAndGoesOn) {
  term.type("2").key(Key::kEnter);
  // Esc drops "neu" and keeps the old name, but moves on to the next account and doesn't end the
  // dialog.
  term.type("neu").key(Key::kEsc);
  term.type("zwo").key(Key::kEnter);
  accountDialog(app);
  EXPECT_EQ(sys.sourceName(4), padded("ERSTE"));
  // "zwo" typed over "ZWEITE" replaces the first three letters and leaves "ITE", hence ZWOITE.
  EXPECT_EQ(sys.sourceName(5), padded("ZWOITE"));
  EXPECT_TRUE(term.done());
}

TEST_F(Organisation, LoweringTheCountEmptiesTheNamesAbove) {
  // The first Enter confirms the count, the other two accept the names offered for accounts 1 and
  // 2.
  term.type("2").key(Key::kEnter).key(Key::kEnter).key(Key::kEnter);
  accountDialog(app);
  EXPECT_EQ(accounts(), (std::vector<std::string>{padded("ERSTE"), padded("ZWEITE"), "", "", ""}));
}

TEST_F(Organisation, AccountCountOutsideTheRangeAfterEscChangesNothing) {
  const auto before = accounts();
  // Refused, Esc: back to the five in use, whose names are offered in turn.
  term.type("7").key(Key::kEnter).key(Key::kEsc);
  // One Esc for each of the five names. If the refused 7 had been kept or the count had changed,
  // the number of keys read would differ and done() or the names would show it.
  term.key(Key::kEsc, 5);
  accountDialog(app);
  EXPECT_EQ(accounts(), before);
  EXPECT_TRUE(term.done());
}

TEST_F(Organisation, SixAccountsRefused) {
  // After the refusal the field is still being asked, so "1" is the new count and the last Enter
  // accepts the name of the one account left.
  term.type("6").key(Key::kEnter).type("1").key(Key::kEnter).key(Key::kEnter);
  accountDialog(app);
  EXPECT_EQ(term.flushes(), 1);
  EXPECT_EQ(accounts(), (std::vector<std::string>{padded("ERSTE"), "", "", "", ""}));
}

// Both accounts get their 20 blanks whether the name is confirmed with Enter or left with Esc.
TEST_F(Organisation, FirstRunOffersBlankNamesUnderTheirLabels) {
  sys.sourceName(4).clear();
  sys.sourceName(5).clear();
  term.type("2").key(Key::kEnter);
  term.key(Key::kEnter);  // account 1 left as offered
  term.key(Key::kEsc);    // at account 2
  accountDialog(app);
  // The screen shown is the one at the last key read, here the Esc at account 2, so the label
  // carries the number 2.
  const Screen& s = term.shown();  // the second name was being asked
  EXPECT_EQ(cp437::toUtf8(s.text(17, 11, 21)), "Bezeichnung Konto 2 :");
  EXPECT_EQ(s.text(19, 12, 20), kBlankName);
  // The first cell of the name field has the enhanced colour, which marks it as the field being
  // asked.
  EXPECT_EQ(s.at(19, 12).attr, con.screen().color().enhanced());
  EXPECT_EQ(s.row(), 19);
  EXPECT_EQ(s.col(), 12);
  EXPECT_EQ(textAt(7, 14, 6), "KONTEN");
  EXPECT_EQ(textAt(10, 11, 19), "Sie können bis zu 5");
  EXPECT_EQ(textAt(11, 11, 17), "Konten verwalten.");
  EXPECT_EQ(sys.sourceName(4), kBlankName);
  EXPECT_EQ(sys.sourceName(5), kBlankName);
  // Above the count the name is empty, not blank: account 3 is not in use.
  EXPECT_EQ(sys.sourceName(6), "");
}

// --- The count fields start at the number in use ----------------------------

// Names of the eight sources, KAS1..sourceName(3) then KON1..sourceName(8).
using Names = std::vector<std::string>;

// One run of either dialog, with all eight source names before and after. Listing all of them also
// shows that the register dialog leaves the accounts alone and the other way round.
struct CountCase {
  const char* name;
  bool accounts;  // accountDialog, else cashRegisterDialog
  Names before;
  std::vector<int> keys;
  // Compared with the single character at row 14, column 17, where both dialogs have their count.
  std::string count;  // the count field as the dialog leaves it
  Names after;
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.name;
}

class CountInUse : public Organisation, public ::testing::WithParamInterface<CountCase> {
 protected:
  // In source order, so that position i belongs to source i + 1, as in the lists of the cases.
  Names names() const {
    return {sys.sourceName(1), sys.sourceName(2), sys.sourceName(3), sys.sourceName(4),
            sys.sourceName(5), sys.sourceName(6), sys.sourceName(7), sys.sourceName(8)};
  }
};

// The count field has to start at the number in use. If it started at a fixed 1, a plain Enter
// would empty the names above the first.
TEST_P(CountInUse, EnterOrEscKeepsEveryName) {
  const CountCase& c = GetParam();
  // The lists count from 0, the sources from 1.
  for (int i = 0; i < 8; ++i)
    sys.sourceName(i + 1) = c.before[static_cast<std::size_t>(i)];
  for (int k : c.keys)
    term.key(k);
  c.accounts ? accountDialog(app) : cashRegisterDialog(app);
  EXPECT_EQ(names(), c.after);
  // Also checks the number of names asked: a dialog that asked for fewer would leave keys unread.
  EXPECT_TRUE(term.done());
  EXPECT_EQ(textAt(14, 17, 1), c.count);
}

const std::string K1 = "Kasse 1", K2 = "Kasse 2", K3 = "Kasse 3";
// Account names are padded here because the dialog stores them at 20 characters; with bare text,
// an unchanged name would compare as different.
const std::string A = padded("ERSTE"), B = padded("ZWEITE"), C = padded("DRITTE"),
                  D = padded("VIERTE"), E = padded("FUENFTE");

// The first key answers the count, and the account cases then need one key for each name: five
// accounts take six Esc. With no source in use the count is 1, never 0, so a register gets its
// fixed name and an account 20 blanks. In the case with a gap, accounts 1 and 3 are named, the
// count is 3, and account 2 goes from empty to blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountInUse,
    ::testing::Values(CountCase{"TwoRegistersEnter",
                                false,
                                {K1, K2, "", A, "", "", "", ""},
                                {Key::kEnter},
                                "2",
                                {K1, K2, "", A, "", "", "", ""}},
                      CountCase{"ThreeRegistersEsc",
                                false,
                                {K1, K2, K3, A, "", "", "", ""},
                                {Key::kEsc},
                                "3",
                                {K1, K2, K3, A, "", "", "", ""}},
                      CountCase{"NoRegisterIsOne",
                                false,
                                {"", "", "", "", "", "", "", ""},
                                {Key::kEnter},
                                "1",
                                {K1, "", "", "", "", "", "", ""}},
                      // A refused count left with Esc: the number in use again.
                      CountCase{"RegisterFourRefusedThenEsc",
                                false,
                                {K1, K2, "", "", "", "", "", ""},
                                {'4', Key::kEnter, Key::kEsc},
                                "2",
                                {K1, K2, "", "", "", "", "", ""}},
                      CountCase{"ThreeAccountsEnter",
                                true,
                                {K1, "", "", A, B, C, "", ""},
                                {Key::kEnter, Key::kEnter, Key::kEnter, Key::kEnter},
                                "3",
                                {K1, "", "", A, B, C, "", ""}},
                      CountCase{"FiveAccountsEsc",
                                true,
                                {K1, "", "", A, B, C, D, E},
                                {Key::kEsc, Key::kEsc, Key::kEsc, Key::kEsc, Key::kEsc, Key::kEsc},
                                "5",
                                {K1, "", "", A, B, C, D, E}},
                      CountCase{"AccountSixRefusedThenEsc",
                                true,
                                {K1, "", "", A, B, "", "", ""},
                                {'6', Key::kEnter, Key::kEsc, Key::kEsc, Key::kEsc},
                                "2",
                                {K1, "", "", A, B, "", "", ""}},
                      CountCase{"NoAccountIsOne",
                                true,
                                {K1, "", "", "", "", "", "", ""},
                                {Key::kEnter, Key::kEnter},
                                "1",
                                {K1, "", "", kBlankName, "", "", "", ""}},
                      // The highest named account counts: the gap below it is offered
                      // like any account without a name.
                      CountCase{"AccountsWithAGap",
                                true,
                                {K1, "", "", A, "", C, "", ""},
                                {Key::kEnter, Key::kEsc, Key::kEsc, Key::kEsc},
                                "3",
                                {K1, "", "", A, kBlankName, C, "", ""}}),
    [](const ::testing::TestParamInfo<CountCase>& p) { return std::string(p.param.name); });

// --- vatRateDialog -------------------------------------------------------------------

// The header of the entry `name` in a memory-variable file.
std::string memHeader(const std::string& file, const std::string& name) {
  // Walks the entries from the start, each a 32-byte header followed by its value. There is no
  // index, so the length of each value is needed to find the next header.
  std::size_t pos = 0;
  // A tail shorter than a header ends the walk, so substr below always yields a full 32 bytes.
  while (pos + 32 <= file.size()) {
    std::string header = file.substr(pos, 32);
    std::string entryName = header.substr(0, header.find('\0'));
    // The type letter is in byte 11 with its high bit set; the mask takes that bit off before the
    // comparison.
    char type = static_cast<char>(header[11] & 0x7F);
    if (entryName == name) return header;
    // A character value gives its length in bytes 16 and 17, low byte first: 44 and 1 mean 44 +
    // 256 = 300. The casts to unsigned keep bytes above 127 from turning negative. A logical value
    // takes 1 byte, the others 8.
    std::size_t len = type == 'C' ? static_cast<unsigned char>(header[16]) +
                                        256u * static_cast<unsigned char>(header[17])
                                  : (type == 'L' ? 1 : 8);
    pos += 32 + len;
  }
  // Empty when the name isn't found, which is why the callers check for a size of 32 before they
  // look at single bytes.
  return {};
}

// Typing into a rate changes its width and decimals even if the value stays the same. The second
// rate is 7 before and after, yet goes from width 10 to 12 with one decimal, while the first,
// passed with Enter, keeps its width of 10.
TEST_F(Organisation, RatesEditedThroughTheMaskCarryWidth12AndOneDecimal) {
  term.key(Key::kEnter);             // KM1 left as it is
  term.type("7").key(Key::kEnter);   // KM2 = 7 typed again
  term.type("19").key(Key::kEnter);  // KM3
  vatRateDialog(app);
  EXPECT_EQ(sys.rates[0].width(), 10);
  EXPECT_EQ(sys.rates[1].value(), 7);
  EXPECT_EQ(sys.rates[1].width(), 12);
  EXPECT_EQ(sys.rates[1].decimals(), 1);
  // Nine blanks and "7.0" make up the 12 characters.
  EXPECT_EQ(sys.rates[1].display(), "         7.0");
  EXPECT_EQ(sys.rates[2].value(), 19);

  // The widths must survive saving too, so the file is written and its headers are examined
  // directly.
  ASSERT_TRUE(saveSystemData(con.environment(), sys, "DAT.MEM"));
  std::string mem = test::readFile("DAT.MEM");
  std::string km2 = memHeader(mem, "KM2");
  ASSERT_EQ(km2.size(), 32u);
  // For a number, bytes 16 and 17 hold the width and the decimals, not a length as for a character
  // value.
  EXPECT_EQ(static_cast<unsigned char>(km2[16]), 12);
  EXPECT_EQ(static_cast<unsigned char>(km2[17]), 1);
  std::string km1 = memHeader(mem, "KM1");
  ASSERT_EQ(km1.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(km1[16]), 10);
  EXPECT_EQ(static_cast<unsigned char>(km1[17]), 0);
}

TEST_F(Organisation, RateDialogLayoutCursorAndMoves) {
  // Off before the call, on while the rates are edited and off again at the end: the dialog has to
  // restore the state it found.
  con.cursorOn(false);
  // Down to the third rate, Up back to the second, then end with PgDn.
  term.key(Key::kDown).key(Key::kDown).key(Key::kUp).type("16").key(Key::kPgDn);
  vatRateDialog(app);
  const Screen& s = term.shown();  // at the PgDn
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.row(), 14);
  // The row text starts in column 11, which puts the digits of "16.0" in columns 25 and 26, the
  // point in 27 and the decimal in 28.
  EXPECT_EQ(s.col(), 28);  // "16" typed: the cursor went past the point
  EXPECT_EQ(textAt(7, 14, 14), "MEHRWERTSTEUER");
  EXPECT_EQ(textAt(10, 11, 19), "Legen Sie drei MWST");
  EXPECT_EQ(textAt(11, 11, 17), "Sätze fest:      ");
  EXPECT_EQ(textAt(13, 11, 18), "MWST-SATZ 1:   0.0");
  EXPECT_EQ(textAt(14, 11, 18), "MWST-SATZ 2:  16.0");
  EXPECT_EQ(textAt(15, 11, 18), "MWST-SATZ 3:  14.0");
  EXPECT_DOUBLE_EQ(sys.rates[1].value(), 16);
  EXPECT_EQ(sys.rates[2].width(), 10);  // passed through, never typed into
  EXPECT_FALSE(con.screen().cursorVisible());
}

TEST_F(Organisation, RateDialogRemovesTheTableFilter) {
  ASSERT_TRUE(table.create("EA.DBF", {{"DATUM", 'D', 8, 0}, {"BRUTTO", 'N', 12, 2}}));
  table.appendBlank();
  table.store("BRUTTO", 5.0);
  // The only record has a gross amount of 5, so a filter for negative amounts hides it.
  table.setFilter([](const BookingTable& t) { return t.number("BRUTTO").value() < 0; });
  table.goTop();
  // Makes sure that the filter really hides the record; otherwise the check at the end would pass
  // without the dialog having done anything.
  ASSERT_TRUE(table.eof());
  term.key(Key::kEsc);
  vatRateDialog(app);
  table.goTop();
  // The record is visible again, so the filter goes even when the dialog is left with Esc and no
  // rate is changed.
  EXPECT_FALSE(table.eof());
}

TEST_F(Organisation, RateDialogWithoutAnOpenTable) {
  // The dialog removes a table filter, so it also has to cope with there being no open table to
  // remove it from.
  ASSERT_FALSE(table.isOpen());
  term.key(Key::kEsc);
  vatRateDialog(app);  // an error path would end the program with ProgramEnd
  EXPECT_TRUE(term.done());
}

// --- organisationMenu --------------------------------------------------------------------

TEST_F(Organisation, MenuLayout) {
  // Z leaves the menu and is the only key, so the screen checked below is the first one the menu
  // draws.
  term.type("Z");
  organisationMenu(app);
  const Screen& s = term.shown();
  EXPECT_EQ(textAt(10, 15, 13), "S Y S T E M -");
  EXPECT_EQ(textAt(12, 19, 9), "D A T E N");
  EXPECT_EQ(textAt(9, 49, 20), "Tragen Sie hier Ihre");
  EXPECT_EQ(textAt(10, 49, 20), "betriebliche Organi-");
  EXPECT_EQ(textAt(11, 49, 11), "sation ein:");
  // Columns are counted in characters, not UTF-8 bytes. The frame takes columns 59 to 70 and the
  // prompts the ten between, 60 to 69.
  EXPECT_EQ(textAt(12, 59, 12), "┌──────────┐");
  EXPECT_EQ(textAt(18, 59, 12), "└──────────┘");
  EXPECT_EQ(textAt(13, 59, 12), "│  Kassen  │");
  EXPECT_EQ(textAt(14, 60, 10), "  Konten  ");
  EXPECT_EQ(textAt(15, 60, 10), "MWST-Sätze");
  EXPECT_EQ(textAt(16, 60, 10), " Bestand  ");
  EXPECT_EQ(textAt(17, 60, 10), "  ZURÜCK  ");
  // choice starts at 1: the bar on the first prompt when Z came.
  EXPECT_EQ(s.at(13, 60).attr, con.screen().color().enhanced());
  EXPECT_EQ(s.at(14, 60).attr, con.screen().color().standard());
}

TEST_F(Organisation, MenuFirstLetters) {
  // With source 3 still named from the fixture, three registers count as in use; choosing one has
  // to empty both this name and that one.
  sys.sourceName(2) = "x";
  sys.rates[0] = Number::integer(0);
  // No prompt starts with J, so the key is ignored and the menu keeps waiting.
  term.type("J");                            // nothing
  // Kassen and Konten share the K; the letter takes the first of them and opens it without Enter,
  // so the "1" already lands in the count field.
  term.type("K1").key(Key::kEnter);          // Kassen, one register
  // PgDn ends the rate dialog from the first field, so the other two rates need no keys.
  term.type("M").type("5").key(Key::kPgDn);  // MWST-Sätze, KM1 = 5
  term.type("Z");                            // ZURÜCK
  organisationMenu(app);
  EXPECT_EQ(sys.sourceName(1), "Kasse 1");
  EXPECT_EQ(sys.sourceName(2), "");
  EXPECT_EQ(sys.rates[0].value(), 5);
  EXPECT_TRUE(term.done());
}

TEST_F(Organisation, EscStaysInTheMenuAndTheBarKeepsItsPlace) {
  // Esc doesn't leave this menu; only ZURÜCK does, so the script still has to end with Z.
  term.key(Key::kEsc);                             // next pass
  // One Down from Kassen reaches Konten, which shows that the bar was still on the first prompt
  // after the Esc.
  term.key(Key::kDown).key(Key::kEnter);           // Konten
  term.type("1").key(Key::kEnter).key(Key::kEsc);  // one account, name kept
  term.type("Z");
  organisationMenu(app);
  EXPECT_TRUE(term.done());
  // Lowering the count to 1 empties accounts 2 to 5, and the Esc in the name field keeps ERSTE.
  EXPECT_EQ(accounts(), (std::vector<std::string>{padded("ERSTE"), "", "", "", ""}));
  // Back in the menu after the accounts, the bar stood on "  Konten  ".
  EXPECT_EQ(term.shown().at(14, 60).attr, con.screen().color().enhanced());
  // The first prompt is back in the standard colour, so only one prompt carries the bar.
  EXPECT_EQ(term.shown().at(13, 60).attr, con.screen().color().standard());
}

}  // namespace
}  // namespace tavo3
