// The booking-type chooser on its own: prompts by case, effects on newText,
// and the screen left exactly as it was found.
#include "app/folders/chooser.h"

#include <gtest/gtest.h>

#include <ostream>

#include "app/folders/booking_fixture.h"
#include "base/color.h"
#include "base/cp437.h"

namespace tavo3::test {
namespace {

class Chooser : public BookingFixture {
 protected:
  // A screen with a different character and colour in every cell around
  // the box, so that a restore that misses anything shows.
  void fillScreen() {
    Screen& s = con.screen();
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        s.at(r, c) = Cell{static_cast<std::uint8_t>('A' + (r * kCols + c) % 26),
                          static_cast<Attr>((r + c) % 128)};
  }
  std::string choose(int source, int direction) {
    std::string text(20, ' ');
    fillScreen();
    const ScreenImage before = con.screen().save();
    chooseBookingType(app, source, direction, text);
    EXPECT_TRUE(term.done()) << term.remaining() << " keys left";
    const ScreenImage after = con.screen().save();
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        EXPECT_EQ(after.cells[r * kCols + c], before.cells[r * kCols + c])
            << "cell " << r << "," << c << " not restored";
    return text;
  }
};

struct PromptCase {
  const char* name;
  int source, direction;
  const char* row10;
  const char* row11;
  const char* row12;
  // Failure output and test listings name the case, not its bytes.
  friend void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }
};

class ChooserPrompts : public Chooser, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ChooserPrompts, OffersTheCaseTypesWithTheBarOnTheFirst) {
  const PromptCase& c = GetParam();
  snapshot().esc();
  EXPECT_EQ(choose(c.source, c.direction), std::string(20, ' '));  // cancelled: blank
  EXPECT_EQ(snapText(0, 8, 41, 27), "Wählen Sie die Buchungsart:");
  EXPECT_EQ(snapText(0, 7, 40, 1), "┌");
  EXPECT_EQ(snapText(0, 16, 68, 1), "┘");
  EXPECT_EQ(snapText(0, 10, 47, 14), c.row10);
  EXPECT_EQ(snapText(0, 11, 47, 14), c.row11);
  EXPECT_EQ(snapText(0, 12, 47, 14), c.row12);
  const Screen& s = term.marked()[0];
  const int firstRow = std::string(c.row10).find_first_not_of(' ') == std::string::npos ? 11 : 10;
  const Attr enhanced = parseColorPart("N/W"), standard = parseColorPart("W/B");
  EXPECT_EQ(s.at(firstRow, 47).attr, enhanced);
  EXPECT_EQ(s.at(firstRow + 1, 47).attr, standard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooserPrompts,
    ::testing::Values(
        PromptCase{"IncomeCash", 2, 1, "  BARVERKAUF  ", "   SONSTIGES  ", "      INTERN  "},
        PromptCase{"IncomeAccount", 4, 1, "RNG.-EINGANG  ", "   SONSTIGES  ", "      INTERN  "},
        PromptCase{"ExpenseCash", 3, 2, "              ", "   SONSTIGES  ", "      INTERN  "},
        PromptCase{"ExpenseAccount", 8, 2, "              ", "   SONSTIGES  ", "      INTERN  "}),
    [](const auto& p) { return std::string(p.param.name); });

struct EffectCase {
  const char* name;
  int source, direction;
  const char* keys;  // "\r" is Enter, "\x1b" Esc
  const char* text;  // newText afterwards (UTF-8), without its trailing blanks
  // Failure output and test listings name the case, not its bytes.
  friend void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.name; }
};

class ChooserEffects : public Chooser, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(ChooserEffects, FillsTheBookingText) {
  const EffectCase& c = GetParam();
  // Text runs are typed as UTF-8; Enter and Esc stand between them.
  std::string run;
  for (char ch : std::string(c.keys)) {
    if (ch != '\r' && ch != '\x1b') {
      run += ch;
      continue;
    }
    keys(run);
    run.clear();
    key(ch == '\r' ? Key::kEnter : Key::kEsc);
  }
  keys(run);
  std::string expected = cp437::lit(c.text);
  expected.resize(20, ' ');
  EXPECT_EQ(choose(c.source, c.direction), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooserEffects,
    ::testing::Values(EffectCase{"CashSaleByEnter", 2, 1, "\r", "BARVERKAUF"},
                      EffectCase{"CashSaleByLetter", 1, 1, "b", "BARVERKAUF"},
                      EffectCase{"InternalOnIncome", 3, 1, "I", "INTERN"},
                      EffectCase{"InternalOnExpense", 5, 2, "i", "INTERN"},
                      EffectCase{"InvoiceNumberInCapitals", 4, 1, "\rre-4711x\r", "RE-4711X"},
                      EffectCase{"OtherTextOnAccount", 6, 1, "Sbüro miete\r", "BüRO MIETE"},
                      EffectCase{"OtherTextOnExpenseByEnter", 1, 2, "\rporto\r", "PORTO"},
                      // The 20th character stays blank: typing on replaces the 19th.
                      EffectCase{"TextHoldsNineteen", 7, 2, "Sabcdefghijklmnopqrstu\r",
                                 "ABCDEFGHIJKLMNOPQRU"},
                      EffectCase{"EscInTheTextLeavesItBlank", 4, 1, "R4711\x1b", ""},
                      EffectCase{"MenuCancelled", 1, 1, "\x1b", ""},
                      EffectCase{"UnknownDirectionAsksNothing", 1, 3, "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Chooser, TextInputShowsItsLabelAndField) {
  keys("R").snapshot().keys("x").enter();
  choose(4, 1);
  EXPECT_EQ(snapText(0, 14, 41, 25), "Rechnungsnummer eingeben:");
  // The field is 19 wide: its cells carry the colour of the field being
  // edited, the next one the box's.
  const Screen& s = term.marked()[0];
  for (int c = 41; c < 60; ++c)
    EXPECT_EQ(s.at(15, c).attr, parseColorPart("N/W")) << c;
  EXPECT_EQ(s.at(15, 60).attr, parseColorPart("W/B"));
}

}  // namespace
}  // namespace tavo3::test
