// Colour strings: parts, slots left unchanged, the unselected rule, get/set.
#include "base/color.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tavo3 {
namespace {

// Checks how colour strings turn into display attributes and how a ColorSetting keeps them in five
// slots. Single parts go through parseColorPart first. Whole strings are then set over a known
// state, so that both the slots a string writes and those it leaves alone show up. The last tests
// send attributes out through get() and back through set(), which must lose nothing.
struct PartCase {
  const char* part;
  Attr expected;
};

TEST(ColorPart, LettersBrightBlinkAndCase) {
  // The letters left of the slash give bits 0 to 2 and those right of it bits 4 to 6, while +
  // (0x08) and * (0x80) count for the whole part wherever they stand. So "+W/R" is 0x08 + 0x07 +
  // 0x40 = 0x4F, and "/+W" is 0x08 + 0x70 = 0x78.
  const PartCase cases[] = {
      {"W/", 0x07},  {"/BG", 0x30},  {"GR+/", 0x0E}, {"*/w", 0xF0},     {"+W/R", 0x4F},
      {"B/W", 0x71}, {"GB/", 0x03},  {"bg/", 0x03},  {"w/b", 0x17},     {"RB/GR", 0x65},
      {"BR/", 0x05}, {"W/+B", 0x1F}, {"W/*R", 0xC7}, {" W / B ", 0x17}, {"", 0x00},
      {"/", 0x00},   {"N/N", 0x00},  {"n/w", 0x70},  {"W+/B*", 0x9F},   {"W", 0x07},
      {"/+W", 0x78}, {"+W/N", 0x0F}, {"G/RB", 0x52},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseColorPart(c.part), c.expected) << '"' << c.part << '"';
}

// A distinctive state, so that "unchanged" is visible in every slot.
constexpr const char* kBase = "R/G,G/R,B/B,RB/RB,GR/GR";
constexpr std::array<Attr, 5> kBaseSlots = {0x24, 0x42, 0x11, 0x55, 0x66};

struct SetCase {
  // Becomes part of the test's name, so it must be unique in the list and made of letters and
  // digits.
  const char* name;
  const char* colorString;
  // The state after kBase and then colorString: a slot the string leaves out or blank keeps its
  // kBase value, such as 0x11 in the third.
  std::array<Attr, 5> expected;
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.name << " \"" << c.colorString << '"';
}

class ColorSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(ColorSet, SlotsAfterSettingOverBase) {
  ColorSetting c;
  c.set(kBase);
  c.set(GetParam().colorString);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(c.slot(static_cast<Slot>(i)), GetParam().expected[i]) << "slot " << i;
}

// The fifth slot follows the second only if the string has no fifth part and its second part is
// not blank. "W/B,/BG" turns 0x66 into 0x30; "W/B, " leaves 0x66, and so does "W/B,/BG,,, ", whose
// fifth part is there but blank.
INSTANTIATE_TEST_SUITE_P(
    Strings, ColorSet,
    ::testing::Values(
        // The roles on a colour display.
        SetCase{"GetsColor", "W/,+W/R,,,B/W", {0x07, 0x4F, 0x11, 0x55, 0x71}},
        SetCase{"MenpColor", "W/ ,/BG, , ,W/", {0x07, 0x30, 0x11, 0x55, 0x07}},
        SetCase{"EingColor", "B/W", {0x71, 0x42, 0x11, 0x55, 0x66}},
        SetCase{"MeldColor", "+W/B,+W/R, , ,+W/B", {0x1F, 0x4F, 0x11, 0x55, 0x1F}},
        SetCase{"HilfColor", "W/B,/BG,,,+W/B", {0x17, 0x30, 0x11, 0x55, 0x1F}},
        SetCase{"NormColor", "W/", {0x07, 0x42, 0x11, 0x55, 0x66}},
        SetCase{"HellColor", "GR+/", {0x0E, 0x42, 0x11, 0x55, 0x66}},
        SetCase{"InvsColor", "/BG", {0x30, 0x42, 0x11, 0x55, 0x66}},
        // The roles on a monochrome display.
        SetCase{"GetsMono", "W/,/+W,,,+W/N", {0x07, 0x78, 0x11, 0x55, 0x0F}},
        SetCase{"MenpMono", "W/ ,/W, , ,W/N", {0x07, 0x70, 0x11, 0x55, 0x07}},
        SetCase{"EingMono", "/W", {0x70, 0x42, 0x11, 0x55, 0x66}},
        SetCase{"MeldMono", "/W,+W/, , ,+W/N", {0x70, 0x0F, 0x11, 0x55, 0x0F}},
        SetCase{"HilfMono", "/W,+W/,,,N/W", {0x70, 0x0F, 0x11, 0x55, 0x70}},
        SetCase{"HellMono", "+W/", {0x0F, 0x42, 0x11, 0x55, 0x66}},
        // The shifted useFieldColours forms: the fourth part lands in the background slot.
        SetCase{"GetsShifted", "+W/R,,,B/W", {0x4F, 0x42, 0x11, 0x71, 0x66}},
        SetCase{"GetsShiftedMono", "/+W,,,+W/N", {0x78, 0x42, 0x11, 0x0F, 0x66}},
        // The unselected rule.
        SetCase{"NoFifthTakesEnhanced", "W/B,/BG", {0x17, 0x30, 0x11, 0x55, 0x30}},
        SetCase{"NoFifthBlankEnhanced", "W/B, ", {0x17, 0x42, 0x11, 0x55, 0x66}},
        SetCase{"BlankFifthKeepsSlot", "W/B,/BG,,, ", {0x17, 0x30, 0x11, 0x55, 0x66}},
        // Empty strings and extra parts.
        SetCase{"EmptyChangesNothing", "", {0x24, 0x42, 0x11, 0x55, 0x66}},
        SetCase{"BlanksChangeNothing", "   ", {0x24, 0x42, 0x11, 0x55, 0x66}},
        SetCase{"SixthPartIgnored", "W/,W/,W/,W/,W/,R/", {0x07, 0x07, 0x07, 0x07, 0x07}},
        SetCase{"BlinkBlack", "*/w", {0xF0, 0x42, 0x11, 0x55, 0x66}},
        SetCase{"BorderOnly", ",,+GR/RB", {0x24, 0x42, 0x5E, 0x55, 0x66}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ColorSetting, HellAfterGetsKeepsEnhancedAndUnselected) {
  ColorSetting c;
  c.set("W/,+W/R,,,B/W");
  // With no second part in this string, nothing is copied into the unselected slot, and 0x71 from
  // the first call survives.
  c.set("GR+/");
  EXPECT_EQ(c.standard(), 0x0E);
  EXPECT_EQ(c.enhanced(), 0x4F);
  EXPECT_EQ(c.unselected(), 0x71);
}

TEST(ColorSetting, GetThenSetRestoresAllFiveSlots) {
  ColorSetting c;
  c.set("W/B,/BG,,,+W/B");
  // The slots are now 0x17, 0x30, 0xAD, 0x76 and 0x1F. Since the fifth differs from the second,
  // get() has to write a fifth part, or set() would put 0x30 there.
  c.set(",,*RB+/G,GR/W");
  const std::string saved = c.get();
  std::array<Attr, 5> before{};
  for (int i = 0; i < 5; ++i)
    before[i] = c.slot(static_cast<Slot>(i));

  // Blackens all five slots, so a part lacking in the saved string cannot pass by keeping its old
  // value.
  c.set("N/N,N/N,N/N,N/N,N/N");
  c.set(saved);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(c.slot(static_cast<Slot>(i)), before[i]) << "slot " << i;
}

TEST(ColorSetting, GetRoundTripsEveryAttribute) {
  // Each of the 256 attributes through get() and back, in every slot.
  for (int slot = 0; slot < 5; ++slot) {
    for (int a = 0; a < 256; ++a) {
      static const char* const names[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
      std::string part = names[a & 7];
      if (a & 0x08) part += '+';
      if (a & 0x80) part += '*';
      part += '/';
      part += names[(a >> 4) & 7];
      std::string s = std::string(static_cast<std::size_t>(slot), ',') + part;
      if (slot < 4) s += std::string(static_cast<std::size_t>(4 - slot), ',') + "W/";

      ColorSetting c;
      c.set(s);
      ColorSetting copy;
      copy.set("R/G,R/G,R/G,R/G,R/G");
      copy.set(c.get());
      ASSERT_EQ(copy.slot(static_cast<Slot>(slot)), a) << s << " -> " << c.get();
    }
  }
}

}  // namespace
}  // namespace tavo3
