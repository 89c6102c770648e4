// The drawing functions that give the program its look: the main frame, the
// box that fills from its centre, the two folder panels and the framed box of
// the yes/no question. Texts are code page 437.
#include "ui/widgets/frames.h"

#include <algorithm>
#include <string>

#include "base/cp437.h"
#include "ui/terminal/console.h"
#include "ui/widgets/colors.h"

namespace tavo3 {

namespace {

// Converts the character once and appends it n times, so a character that is one byte in code page
// 437 gives exactly n columns; n of 0 or less gives an empty string.
std::string repeat(std::string_view utf8Char, int n) {
  std::string one = cp437::lit(utf8Char);
  std::string s;
  for (int i = 0; i < n; ++i)
    s += one;
  return s;
}

// Nine equal characters for Console::box: eight for the edge and a ninth for the inside. Blank
// yields nine blanks, so it still wipes the area, while an empty result makes drawBox skip the
// fill.
std::string fillString(BoxFill pattern) {
  switch (pattern) {
    case BoxFill::Solid:
      return repeat("█", 9);
    case BoxFill::Blank:
      return std::string(9, ' ');
    case BoxFill::LightShade:
      return repeat("░", 9);
    case BoxFill::MediumShade:
      return repeat("▒", 9);
    case BoxFill::DarkShade:
      return repeat("▓", 9);
    default:
      return {};
  }
}

// Eight characters clockwise from the top-left corner, without a ninth, so a fill drawn before
// stays visible inside. Double, for example, starts with corner, top edge, corner, right side.
std::string frameString(BoxFrame border) {
  switch (border) {
    case BoxFrame::Block:
      return cp437::lit("█▀███▄██");
    case BoxFrame::Double:
      return cp437::lit("╔═╗║╝═╚║");
    case BoxFrame::Single:
      return cp437::lit("┌─┐│┘─└│");
    case BoxFrame::DoubleAcross:
      return cp437::lit("╒═╕│╛═╘│");
    case BoxFrame::DoubleDown:
      return cp437::lit("╓─╖║╜─╙║");
    default:
      return {};
  }
}

// Where a text of `len` characters stands centred on the line from c to c1.
// The halves of odd widths are dropped towards the left.
int centredColumn(int c, int c1, int len) {
  // For c = 10, c1 = 20 and len = 4 this is 28, so the text starts in column 14. A text too long
  // for column 0 is held there by the max.
  int twice = 2 * c + (c1 - c) - len + 2;
  return std::max(0, twice / 2);
}

}  // namespace

// Each horizontal line ends in column 77: 1 + 77 characters on row 1, 5 + 73 on row 3. Rows 4 to
// 23 write columns 0 to 4 only, so whatever stands to the right of them remains.
void drawMainFrame(Console& con) {
  con.say(1, 0, cp437::lit("┌") + repeat("─", 77));
  std::string title = cp437::lit("│   Kassenbuch und Kontoführung");
  title.resize(78, ' ');  // blanks up to column 77
  con.say(2, 0, title);
  con.say(3, 0, cp437::lit("│   ┌") + repeat("─", 73));
  for (int r = 4; r <= 23; ++r)
    con.say(r, 0, cp437::lit("│   │"));
}

void drawBox(Console& con, int top, int left, int bottom, int right, BoxFill pattern,
             BoxFrame border) {
  const int middle = left + (right - left) / 2;  // whole-number part, both are >= 0
  const std::string fill = fillString(pattern);
  if (!fill.empty()) {
    // With left 10 and right 21 the middle is 15 and step runs from 0 to 6. The last step would
    // begin at column 9, which the max holds at 10, and it ends exactly at 21.
    for (int step = 0; step <= right - middle; ++step)
      con.box(top, std::max(left, middle - step), bottom, middle + step, fill);
  }
  // Comes after the fill, which covers the edges as well.
  const std::string frame = frameString(border);
  if (!frame.empty()) con.box(top, left, bottom, right, frame);
}

// The box spans columns 9 to 36, and its shadow lies in column 37 and on row 22. The side rows
// blank the inside, so the rule on row 17 and the label on row 19 must follow them.
void drawFolderPanel(Console& con, Panel panel) {
  con.say(5, 9, cp437::lit("┌") + repeat("─", 26) + cp437::lit("┐"));
  const std::string side = cp437::lit("│") + std::string(26, ' ') + cp437::lit("│█");
  for (int r = 6; r <= 20; ++r)
    con.say(r, 9, side);
  con.say(21, 9, cp437::lit("└") + repeat("─", 26) + cp437::lit("┘█"));
  con.say(22, 9, "  " + repeat("▀", 27));
  con.say(17, 11, repeat("─", 23));
  const char* label = panel == Panel::Expense  ? "    AUSGABEN-ORDNER     "
                      : panel == Panel::Income ? "   EINNAHMEN-ORDNER     "
                                               : "        TAVO-3          ";
  con.say(19, 11, label);
}

void drawWorkPanel(Console& con) {
  con.say(8, 45, cp437::lit("┌") + repeat("─", 29) + cp437::lit("┐"));
  const std::string side = cp437::lit("│") + std::string(29, ' ') + cp437::lit("│");
  for (int r = 9; r <= 20; ++r)
    con.say(r, 45, side);
  con.say(21, 45, cp437::lit("└") + repeat("─", 29) + cp437::lit("┘"));
}

void drawFramedBox(Console& con, const ColorRoles& roles, int r, int c, int r1, int c1,
                   std::string_view head, std::string_view foot) {
  drawFramedBox(con, roles, r, c, r1, c1, head, foot, [&] { useHelpColours(con, roles); });
}

// The colour is saved before the callback changes it and set again at the end, so callers choose
// their own colour for any text they add. The ninth character, a blank, clears the inside; head
// and foot then overwrite part of the top and bottom edges.
void drawFramedBox(Console& con, const ColorRoles&, int r, int c, int r1, int c1,
                   std::string_view head, std::string_view foot,
                   const std::function<void()>& colour) {
  const std::string col1 = con.getColor();
  colour();
  con.box(r, c, r1, c1, cp437::lit("┌─┐│┘─└│ "));
  if (!head.empty()) con.say(r, centredColumn(c, c1, static_cast<int>(head.size())), head);
  if (!foot.empty()) con.say(r1, centredColumn(c, c1, static_cast<int>(foot.size())), foot);
  con.setColor(col1);
}

}  // namespace tavo3
