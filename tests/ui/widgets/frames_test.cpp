// Frames, boxes and panels at their cells. Every test starts from a screen
// full of 'x', so untouched cells show as such.
#include "ui/widgets/frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "support/scripted_terminal.h"
#include "ui/terminal/console.h"
#include "ui/widgets/colors.h"

namespace tavo3 {
namespace {

using test::ScriptedTerminal;

// A box character takes several bytes in UTF-8, so std::string(n, c) cannot repeat it.
std::string rep(const char* utf8, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += utf8;
  return s;
}

// Each test draws on con and reads the cells back, either raw through ch() and attr() or as UTF-8
// through text(). Under the fixture's W/B a drawn cell has attribute 0x17, while an untouched one
// is 'x' in 0x07, so colour as well as character tells them apart.
class Frames : public ::testing::Test {
 protected:
  Frames() {
    // initColourRoles() ends on the normal colour, which gives the 'x' cells their 0x07. W/B has
    // to come after the filling, or untouched cells would have the attribute of drawn ones.
    initColourRoles(con, roles);
    for (int r = 0; r < kRows; ++r)
      con.screen().write(r, 0, std::string(kCols, 'x'));
    con.setColor("W/B");
  }
  std::string text(int r, int c, int len) const {
    return cp437::toUtf8(con.screen().text(r, c, len));
  }
  std::uint8_t ch(int r, int c) const { return con.screen().at(r, c).ch; }
  Attr attr(int r, int c) const { return con.screen().at(r, c).attr; }

  // con is built from term, so term must be declared first.
  ScriptedTerminal term;
  Console con{term, term};
  ColorRoles roles;
};

struct BoxCase {
  int t, l, b, r, pattern, border;
  const char* fill;   // nullptr: the inside keeps the 'x'
  // Eight characters clockwise from the top left corner, in UTF-8.
  const char* frame;  // nullptr: no frame
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BoxCase;
// without it a failing case is shown as raw bytes.
void PrintTo(const BoxCase& k, std::ostream* os) {
  *os << "BOXIT(" << k.t << ", " << k.l << ", " << k.b << ", " << k.r << ", " << k.pattern << ", "
      << k.border << ")";
}

// Frames already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BoxitTest : public Frames, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxitTest, FillsAndFramesItsRectangleOnly) {
  const BoxCase& k = GetParam();
  drawBox(con, k.t, k.l, k.b, k.r, static_cast<BoxFill>(k.pattern),
          static_cast<BoxFrame>(k.border));
  // In code page 437 each character is one byte, so frame[i] below is a whole character, which it
  // would not be in UTF-8.
  const std::string frame = k.frame ? cp437::lit(k.frame) : std::string();
  const std::string fill = k.fill ? cp437::lit(k.fill) : std::string("x");
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      SCOPED_TRACE(testing::Message() << "cell (" << r << ", " << c << ")");
      const bool in = r >= k.t && r <= k.b && c >= k.l && c <= k.r;
      const bool edge = in && (r == k.t || r == k.b || c == k.l || c == k.r);
      std::uint8_t want = 'x';
      if (edge && !frame.empty()) {
        // Position of the cell in the clockwise frame string. For the box 6,15 to 8,70, cell
        // (6,15) gives 0, (7,70) gives 3, (8,70) gives 4 and (7,15) gives 7.
        int i = r == k.t   ? (c == k.l   ? 0
                              : c == k.r ? 2
                                         : 1)
                : r == k.b ? (c == k.l   ? 6
                              : c == k.r ? 4
                                         : 5)
                           : (c == k.l ? 7 : 3);
        want = static_cast<std::uint8_t>(frame[i]);
      } else if (in) {
        want = static_cast<std::uint8_t>(fill[0]);
      }
      ASSERT_EQ(ch(r, c), want);
      // An edge cell without a frame still counts as drawn when there is a fill, since the fill
      // covers the whole rectangle.
      const bool drawn = (edge && !frame.empty()) || (in && k.fill);
      ASSERT_EQ(attr(r, c), drawn ? 0x17 : 0x07);
    }
  }
}

// Besides the usual styles the cases cover a box of two by two cells, which is all frame, and one
// touching the left, lower and right screen edges. Fill 0 and 6 leave the inside alone, and frame
// 0 and 6 draw no border.
INSTANTIATE_TEST_SUITE_P(
    Styles, BoxitTest,
    ::testing::Values(
        BoxCase{6, 15, 8, 70, 2, 2, " ", "╔═╗║╝═╚║"},  // report menu
        BoxCase{6, 15, 8, 65, 2, 2, " ", "╔═╗║╝═╚║"},
        BoxCase{4, 7, 23, 77, 2, 2, " ", "╔═╗║╝═╚║"},   // working box
        BoxCase{7, 40, 16, 68, 2, 3, " ", "┌─┐│┘─└│"},  // chooser
        BoxCase{2, 3, 9, 24, 1, 1, "█", "█▀███▄██"}, BoxCase{2, 3, 9, 25, 3, 4, "░", "╒═╕│╛═╘│"},
        BoxCase{10, 0, 24, 79, 4, 5, "▒", "╓─╖║╜─╙║"}, BoxCase{3, 30, 4, 31, 5, 3, "▓", "┌─┐│┘─└│"},
        BoxCase{6, 15, 8, 70, 0, 2, nullptr, "╔═╗║╝═╚║"}, BoxCase{6, 15, 8, 70, 2, 0, " ", nullptr},
        BoxCase{6, 15, 8, 70, 6, 6, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<BoxCase>& p) {
      const BoxCase& k = p.param;
      // GoogleTest wants unique test names of letters, digits and underscores, so the numbers are
      // joined by words.
      return "From" + std::to_string(k.t) + "x" + std::to_string(k.l) + "To" + std::to_string(k.b) +
             "x" + std::to_string(k.r) + "Fill" + std::to_string(k.pattern) + "Frame" +
             std::to_string(k.border);
    });

// Each fill step is a box of its own: the steps that stay on the screen are
// drawn, the ones and the frame that reach past its edge are not.
TEST_F(Frames, BoxitPastTheEdgeDrawsOnlyTheStepsThatFit) {
  drawBox(con, 20, 10, 25, 30, BoxFill::Blank, BoxFrame::Double);  // every step reaches row 25
  for (int r = 0; r < kRows; ++r)
    EXPECT_EQ(text(r, 0, 80), std::string(80, 'x')) << r;
  // The steps widen evenly around column 70. The one from 61 to 79 is the last that fits and
  // leaves 19 shaded columns; the next, 60 to 80, and the frame of the same width are refused, so
  // column 60 keeps its 'x'.
  drawBox(con, 5, 60, 8, 80, BoxFill::MediumShade,
          BoxFrame::Single);  // centre 70: steps up to column 79 fit
  for (int r = 0; r < kRows; ++r) {
    const bool filled = r >= 5 && r <= 8;
    EXPECT_EQ(text(r, 0, 80), filled ? std::string(61, 'x') + rep("▒", 19) : std::string(80, 'x'))
        << r;
  }
}

TEST_F(Frames, RahmIsOpenToTheRightAndBelow) {
  drawMainFrame(con);
  EXPECT_EQ(text(0, 0, 80), std::string(80, 'x'));
  // The lines stop at column 77 without a corner, so columns 78 and 79 stay untouched.
  EXPECT_EQ(text(1, 0, 80), "┌" + rep("─", 77) + "xx");
  EXPECT_EQ(text(2, 0, 80), "│   Kassenbuch und Kontoführung" + std::string(47, ' ') + "xx");
  EXPECT_EQ(text(3, 0, 80), "│   ┌" + rep("─", 73) + "xx");
  // Only the two vertical lines and the blanks between them are drawn here; from column 5 on the
  // old contents stay.
  for (int r = 4; r <= 23; ++r)
    EXPECT_EQ(text(r, 0, 80), "│   │" + std::string(75, 'x')) << r;
  EXPECT_EQ(text(24, 0, 80), std::string(80, 'x'));
  EXPECT_EQ(attr(2, 4), 0x17);
}

struct PanelCase {
  // Without a value, drawFolderPanel() is called with no panel argument at all.
  std::optional<int> panel;
  const char* label;
};

void PrintTo(const PanelCase& k, std::ostream* os) {
  *os << "AGURPS(" << (k.panel ? std::to_string(*k.panel) : std::string()) << ")";
}

class AgurpsTest : public Frames, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(AgurpsTest, PanelWithShadowDividerAndLabel) {
  if (GetParam().panel)
    drawFolderPanel(con, static_cast<Panel>(*GetParam().panel));
  else
    drawFolderPanel(con);
  const std::string blank26(26, ' ');
  EXPECT_EQ(text(4, 8, 31), std::string(31, 'x'));
  // The 31 cells read start one column left of the panel, which spans columns 9 to 36. The shadow
  // in column 37 begins one row lower, so this row ends in two 'x'.
  EXPECT_EQ(text(5, 8, 31), "x┌" + rep("─", 26) + "┐xx");
  for (int r = 6; r <= 20; ++r) {
    // These rows hold the divider and the label, checked on their own below.
    if (r == 17 || r == 19) continue;
    EXPECT_EQ(text(r, 8, 31), "x│" + blank26 + "│█x") << r;
  }
  EXPECT_EQ(text(17, 8, 31), "x│ " + rep("─", 23) + "  │█x");
  EXPECT_EQ(text(19, 8, 31), std::string("x│ ") + GetParam().label + " │█x");
  EXPECT_EQ(text(21, 8, 31), "x└" + rep("─", 26) + "┘█x");
  // The lower shadow runs from column 11 to 37. The two cells before it, under the panel's left
  // edge, are blanked and do not keep their 'x'.
  EXPECT_EQ(text(22, 8, 31), "x  " + rep("▀", 27) + "x");
  EXPECT_EQ(text(23, 8, 31), std::string(31, 'x'));
}

// Only 1 and 2 have labels of their own; 0, 3, -1 and a missing argument all give the same one.
INSTANTIATE_TEST_SUITE_P(Labels, AgurpsTest,
                         ::testing::Values(PanelCase{std::nullopt, "        TAVO-3          "},
                                           PanelCase{0, "        TAVO-3          "},
                                           PanelCase{1, "    AUSGABEN-ORDNER     "},
                                           PanelCase{2, "   EINNAHMEN-ORDNER     "},
                                           PanelCase{3, "        TAVO-3          "},
                                           PanelCase{-1, "        TAVO-3          "}),
                         [](const ::testing::TestParamInfo<PanelCase>& p) {
                           const std::optional<int>& panel = p.param.panel;
                           if (!panel) return std::string("Omitted");
                           // A minus sign is not allowed in a test name, so -1 becomes
                           // "TexteMinus1".
                           return (*panel < 0 ? "TexteMinus" : "Texte") +
                                  std::to_string(std::abs(*panel));
                         });

TEST_F(Frames, BgurpsHasNoShadow) {
  drawWorkPanel(con);
  EXPECT_EQ(text(7, 44, 33), std::string(33, 'x'));
  EXPECT_EQ(text(8, 44, 33), "x┌" + rep("─", 29) + "┐x");
  for (int r = 9; r <= 20; ++r)
    EXPECT_EQ(text(r, 44, 33), "x│" + std::string(29, ' ') + "│x") << r;
  EXPECT_EQ(text(21, 44, 33), "x└" + rep("─", 29) + "┘x");
  // A shadow would show in this row or in the last column read above.
  EXPECT_EQ(text(22, 44, 33), std::string(33, 'x'));
  EXPECT_EQ(attr(15, 60), 0x17);
}

// The box is drawn in the help role (or the caller's colour), the texts are
// centred, and the colour in force before comes back.
TEST_F(Frames, DrawboxKeepsTheCallersColour) {
  struct Case {
    bool withColour;
    Attr boxAttr;
  };
  for (Case k : {Case{false, 0x17}, Case{true, 0x1F}}) {
    SCOPED_TRACE(k.withColour ? "MELD" : "HILF");
    // This colour is neither role's, and it has a second part, so the comparison of getColor()
    // also notices a restore that brings back only the standard colour.
    con.setColor("GR+/RB,W/G");
    const std::string before = con.getColor();
    if (k.withColour)
      drawFramedBox(con, roles, 20, 10, 24, 70, "AB", "XYZ",
                    [&] { useMessageColours(con, roles); });
    else
      drawFramedBox(con, roles, 20, 10, 24, 70, "AB", "XYZ");
    EXPECT_EQ(con.getColor(), before);
    // The inside is 59 wide. "AB" leaves 57 cells, and the odd one goes to the left: 29 and 28.
    // "XYZ" leaves 56, split evenly.
    EXPECT_EQ(text(20, 9, 63), "x┌" + rep("─", 29) + "AB" + rep("─", 28) + "┐x");
    EXPECT_EQ(text(22, 9, 63), "x│" + std::string(59, ' ') + "│x");
    EXPECT_EQ(text(24, 9, 63), "x└" + rep("─", 28) + "XYZ" + rep("─", 28) + "┘x");
    EXPECT_EQ(attr(20, 10), k.boxAttr);
    EXPECT_EQ(attr(22, 40), k.boxAttr);
    EXPECT_EQ(attr(24, 40), k.boxAttr);
  }
}

}  // namespace
}  // namespace tavo3
