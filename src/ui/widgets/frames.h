// Frames, boxes and folder panels. They draw in the current colour setting;
// only drawFramedBox changes the colour, and it puts it back.
#pragma once

#include <functional>
#include <string_view>

namespace tavo3 {

class Console;
struct ColorRoles;

// The fill of a box, drawn from its centre outwards; anything else fills
// nothing.
enum class BoxFill {
  None = 0,
  Solid = 1,
  Blank = 2,
  LightShade = 3,
  MediumShade = 4,
  DarkShade = 5
};
// The frame of a box; anything else draws none.
enum class BoxFrame {
  None = 0,
  Block = 1,
  Double = 2,
  Single = 3,
  DoubleAcross = 4,
  DoubleDown = 5
};
// The label of the folder panel.
enum class Panel { Program = 0, Expense = 1, Income = 2 };

void drawMainFrame(Console& con);
void drawBox(Console& con, int top, int left, int bottom, int right, BoxFill pattern,
             BoxFrame border);
void drawFolderPanel(Console& con, Panel panel = Panel::Program);
void drawWorkPanel(Console& con);
void drawFramedBox(Console& con, const ColorRoles& roles, int r, int c, int r1, int c1,
                   std::string_view head, std::string_view foot);
// The same with a colour of the caller's choice (a role setter, say) in place
// of the help role.
void drawFramedBox(Console& con, const ColorRoles& roles, int r, int c, int r1, int c1,
                   std::string_view head, std::string_view foot,
                   const std::function<void()>& colour);

}  // namespace tavo3
