// Frames, boxes and folder panels. They draw in the current colour setting;
// only DRAWBOX changes the colour, and it puts it back.
#pragma once

#include <functional>
#include <string_view>

namespace tavo3 {

class Console;
struct ColorRoles;

bool RAHM(Console& con);
bool BOXIT(Console& con, int oben, int links, int unten, int rechts, int modus, int rahmen);
bool AGURPS(Console& con, int texte = 0);
bool BGURPS(Console& con);
bool DRAWBOX(Console& con, const ColorRoles& roles, int r, int c, int r1, int c1,
             std::string_view head, std::string_view foot);
// The same with a colour of the caller's choice (a role setter, say) in place
// of the help role.
bool DRAWBOX(Console& con, const ColorRoles& roles, int r, int c, int r1, int c1,
             std::string_view head, std::string_view foot, const std::function<void()>& colour);

}  // namespace tavo3
