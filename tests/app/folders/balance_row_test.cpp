// Row 20 of a cash register's folder: the expected balance at the end of the
// shown booking's day, kept up to date by new entry, change and deletion,
// in the error colour below zero; nothing on an account or the blank end
// position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/folders/booking_fixture.h"
#include "app/folders/folders.h"
#include "base/color.h"
#include "journal/cash_balance.h"
#include "ui/widgets/colors.h"

namespace tavo3::test {
namespace {

class BalanceRow : public BookingFixture {
 protected:
  void useBalances(std::optional<OpeningBalance> opening = {}) {
    balances.setOpening(1, opening);
    balances.addTable(table);
    app.balances = &balances;
  }
  std::string row20(std::size_t snap) const { return snapText(snap, 20, 46, 29); }
  static std::string shown(std::string_view amount) {
    std::string s = " Bestand:";
    s += std::string(29 - 9 - amount.size() - 1, ' ');
    return s + std::string(amount) + " ";
  }
  CashBalances balances;
};

TEST_F(BalanceRow, EndOfTheShownDayAfterEveryCommand) {
  seed("19910301", 1, "ERSTE", 10, 9.35, 0.65, 1);
  seed("19910301", 1, "ZWEITE", 5, 4.67, 0.33, 1);
  seed("19910303", 1, "DRITTE", 20, 18.69, 1.31, 1);
  seed("19910302", 1, "AUSGABE", -50, -46.73, -3.27, 1);
  seed("19910302", 2, "ANDERE KASSE", 1000, 934.58, 65.42, 1);
  useBalances(OpeningBalance{20000, *Date::fromYmd(1991, 2, 28)});
  source().snapshot();                               // 03.03.: 200 + 15 - 50 + 20
  keys("+").snapshot();                              // 01.03.: 215
  newBooking("020391", "", "7.50", "1").snapshot();  // 02.03.: 215 - 50 + 7.50
  keys("V").key(Key::kEnter).key(Key::kEnter).keys("9.50").enter().keys("1").enter();
  snapshot();                              // the new one changed to 9.50
  keys("L").keys("j").enter().snapshot();  // deleted: 03.03. shows 185 again
  leave();
  runEIN();
  EXPECT_EQ(row20(0), shown("185,00"));
  EXPECT_EQ(row20(1), shown("215,00"));
  EXPECT_EQ(row20(2), shown("172,50"));
  EXPECT_EQ(row20(3), shown("174,50"));
  EXPECT_EQ(row20(4), shown("185,00"));
}

TEST_F(BalanceRow, NothingOnAnAccountOrTheBlankEndPosition) {
  seed("19910301", 4, "BANK", 10, 9.35, 0.65, 1);
  seed("19910301", 2, "KASSE ZWEI", 10, 9.35, 0.65, 1);
  useBalances();
  source(3).snapshot().leave();  // the account
  runEIN();
  source().snapshot().leave();  // register 1 has no income: blank end position
  runEIN();
  EXPECT_EQ(row20(0), std::string(29, ' '));
  EXPECT_EQ(row20(1), std::string(29, ' '));
}

struct ColourCase {
  const char* name;
  bool colourDisplay;
  const char* error;  // the colour of a balance below zero
};

class BelowZero : public BalanceRow, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(BelowZero, ShownInTheErrorColour) {
  term.setColor(GetParam().colourDisplay);
  initColours();
  useHelpColours(con, roles);
  seed("19910301", 1, "VERKAUF", 10, 9.35, 0.65, 1);
  seed("19910302", 1, "EINKAUF", -30, -28.04, -1.96, 1);
  useBalances();
  source().snapshot();  // the expense of 02.03.: -20.00
  keys("+").snapshot().leave();
  runAUS();
  EXPECT_EQ(row20(0), shown("-20,00"));
  const Screen& s = term.marked()[0];
  const Attr help = s.at(20, 47).attr;
  EXPECT_EQ(s.at(20, 68).attr, parseColorPart(GetParam().error));
  EXPECT_EQ(s.at(20, 73).attr, parseColorPart(GetParam().error));
  EXPECT_NE(help, parseColorPart(GetParam().error));
  EXPECT_EQ(s.at(20, 74).attr, help);
}

INSTANTIATE_TEST_SUITE_P(Displays, BelowZero,
                         ::testing::Values(ColourCase{"Colour", true, "+W/R"},
                                           ColourCase{"Monochrome", false, "+W/"}),
                         [](const ::testing::TestParamInfo<ColourCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace tavo3::test
