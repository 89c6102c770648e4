// The eight colour roles and their setters.
#pragma once

#include <string>

namespace tavo3 {

class Console;

struct ColorRoles {
  std::string COL_GETS, COL_MENP, COL_HELL, COL_EING, COL_MELD, COL_HILF, COL_NORM, COL_INVS;
  std::string LN;  // COL_GETS after its first comma
};

// Fills the roles from the colour or the monochrome set, then useNormalColours().
void initColourRoles(Console& con, ColorRoles& roles, int set = 1);
void useFieldColours(Console& con, const ColorRoles& roles);
void useFieldColours(Console& con, ColorRoles& roles, int sw);  // the shifted form
void useMenuColours(Console& con, const ColorRoles& roles);
void useInputColours(Console& con, const ColorRoles& roles);
void useMessageColours(Console& con, const ColorRoles& roles);
void useHelpColours(Console& con, const ColorRoles& roles);
void useNormalColours(Console& con, const ColorRoles& roles);
void useBrightColours(Console& con, const ColorRoles& roles);
void useInverseColours(Console& con, const ColorRoles& roles);
// The colour of a figure that is wrong (a register below zero): the message
// role's enhanced colour, bright white on red, or on a monochrome display
// bright white on black, the inverse of the folders' black on white.
std::string errorColour(const ColorRoles& roles);

}  // namespace tavo3
