// The colour roles on a colour and on a monochrome display.
#include "ui/widgets/colors.h"

#include <gtest/gtest.h>

#include <string>

#include "base/color.h"
#include "support/scripted_terminal.h"
#include "ui/terminal/console.h"

namespace tavo3 {
namespace {

using test::ScriptedTerminal;

struct RoleCase {
  const char* name;
  std::string ColorRoles::*var;
  void (*setter)(Console&, const ColorRoles&);
  const char* colour;
  const char* mono;
};

void getsPlain(Console& con, const ColorRoles& r) {
  useFieldColours(con, r);
}

const RoleCase kRoles[] = {
    {"GETS", &ColorRoles::COL_GETS, getsPlain, "W/,+W/R,,,B/W", "W/,/+W,,,+W/N"},
    {"MENP", &ColorRoles::COL_MENP, useMenuColours, "W/ ,/BG, , ,W/", "W/ ,/W, , ,W/N"},
    {"EING", &ColorRoles::COL_EING, useInputColours, "B/W", "/W"},
    {"MELD", &ColorRoles::COL_MELD, useMessageColours, "+W/B,+W/R, , ,+W/B", "/W,+W/, , ,+W/N"},
    {"HILF", &ColorRoles::COL_HILF, useHelpColours, "W/B,/BG,,,+W/B", "/W,+W/,,,N/W"},
    {"NORM", &ColorRoles::COL_NORM, useNormalColours, "W/", "W/"},
    {"HELL", &ColorRoles::COL_HELL, useBrightColours, "GR+/", "+W/"},
    {"INVS", &ColorRoles::COL_INVS, useInverseColours, "/BG", "/W"},
};

class ColorRoleTest : public ::testing::TestWithParam<bool> {
 protected:
  ColorRoleTest() : term(*Date::fromYmd(2026, 12, 22), GetParam()), con(term, term) {}
  ScriptedTerminal term;
  Console con;
  ColorRoles roles;
};

// Each role holds its string of the display's set, and its setter makes that
// role's standard colour the current one.
TEST_P(ColorRoleTest, RolesHoldTheStringsOfTheDisplaysSet) {
  initColourRoles(con, roles);
  for (const RoleCase& rc : kRoles) {
    SCOPED_TRACE(rc.name);
    const std::string expected = GetParam() ? rc.colour : rc.mono;
    EXPECT_EQ(roles.*rc.var, expected);
    useNormalColours(con, roles);
    con.setColor("GR/RB");  // something no role sets as its standard colour
    rc.setter(con, roles);
    std::string first = expected.substr(0, expected.find(','));
    EXPECT_EQ(con.screen().color().standard(), parseColorPart(first));
  }
}

// initColourRoles ends on useNormalColours; a set number does not override the monochrome set.
TEST_P(ColorRoleTest, InitColorEndsOnNormWhateverTheSet) {
  con.setColor("GR+/B");
  initColourRoles(con, roles, 1);
  EXPECT_EQ(con.screen().color().standard(), parseColorPart("W/"));
  EXPECT_EQ(roles.COL_HILF, GetParam() ? "W/B,/BG,,,+W/B" : "/W,+W/,,,N/W");
}

INSTANTIATE_TEST_SUITE_P(Displays, ColorRoleTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Colour" : "Monochrome";
                         });

// A one-part role changes only the standard slot: the enhanced and unselected
// colours stay what useFieldColours left.
TEST(ColorRoles, HellAfterGetsKeepsTheOtherSlots) {
  ScriptedTerminal term;
  Console con(term, term);
  ColorRoles roles;
  initColourRoles(con, roles);
  useFieldColours(con, roles);
  useBrightColours(con, roles);
  const ColorSetting& c = con.screen().color();
  EXPECT_EQ(c.standard(), 0x0E);    // bright yellow on black
  EXPECT_EQ(c.enhanced(), 0x4F);    // bright white on red
  EXPECT_EQ(c.unselected(), 0x71);  // blue on white
}

// useFieldColours with an argument moves the role's slots one place to the front.
TEST(ColorRoles, ShiftedGetsMakesTheEnhancedColourStandard) {
  struct Case {
    bool colour;
    const char* ln;
    Attr standard;
    Attr background;
  };
  const Case cases[] = {{true, "+W/R,,,B/W", 0x4F, 0x71}, {false, "/+W,,,+W/N", 0x78, 0x0F}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.colour ? "colour" : "monochrome");
    ScriptedTerminal term(*Date::fromYmd(2026, 12, 22), k.colour);
    Console con(term, term);
    ColorRoles roles;
    initColourRoles(con, roles);
    useFieldColours(con, roles, 0);
    EXPECT_EQ(roles.LN, k.ln);
    EXPECT_EQ(con.screen().color().standard(), k.standard);
    EXPECT_EQ(con.screen().color().slot(Slot::Background), k.background);
  }
}

}  // namespace
}  // namespace tavo3
