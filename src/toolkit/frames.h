// Frames, boxes and folder panels.
#pragma once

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

}  // namespace tavo3
