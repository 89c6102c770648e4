// The eight colour roles and their setters.
#pragma once

#include <string>

namespace tavo3 {

class Console;

struct ColorRoles {
  std::string COL_GETS, COL_MENP, COL_HELL, COL_EING, COL_MELD, COL_HILF, COL_NORM, COL_INVS;
  std::string LN;  // COL_GETS after its first comma
};

// Fills the roles from the colour or the monochrome set, then NORM().
int INITCOLOR(Console& con, ColorRoles& roles, int set = 1);
int GETS(Console& con, const ColorRoles& roles);
int GETS(Console& con, ColorRoles& roles, int sw);  // the shifted form
int MENP(Console& con, const ColorRoles& roles);
int EING(Console& con, const ColorRoles& roles);
int MELD(Console& con, const ColorRoles& roles);
int HILF(Console& con, const ColorRoles& roles);
int NORM(Console& con, const ColorRoles& roles);
int HELL(Console& con, const ColorRoles& roles);
int INVS(Console& con, const ColorRoles& roles);

}  // namespace tavo3
