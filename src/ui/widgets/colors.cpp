// The colour module: eight named roles so that every screen stays legible on
// a colour and on a monochrome display. The setters only set the colour
// string; they never draw.
#include "ui/widgets/colors.h"

#include "ui/terminal/console.h"

namespace tavo3 {

namespace {

struct RoleSet {
  const char *gets, *menp, *hell, *eing, *meld, *hilf, *norm, *invs;
};

constexpr RoleSet kColourSet{"W/,+W/R,,,B/W",      "W/ ,/BG, , ,W/", "GR+/", "B/W",
                             "+W/B,+W/R, , ,+W/B", "W/B,/BG,,,+W/B", "W/",   "/BG"};
constexpr RoleSet kMonoSet{"W/,/+W,,,+W/N",   "W/ ,/W, , ,W/N", "+W/", "/W",
                           "/W,+W/, , ,+W/N", "/W,+W/,,,N/W",   "W/",  "/W"};

}  // namespace

void initColourRoles(Console& con, ColorRoles& roles, int set) {
  // Set 1 is the only colour set; a monochrome display always gets the
  // monochrome strings. An unknown set on a colour display falls back to set 1.
  (void)set;
  const RoleSet& s = con.isColor() ? kColourSet : kMonoSet;
  roles.COL_GETS = s.gets;
  roles.COL_MENP = s.menp;
  roles.COL_HELL = s.hell;
  roles.COL_EING = s.eing;
  roles.COL_MELD = s.meld;
  roles.COL_HILF = s.hilf;
  roles.COL_NORM = s.norm;
  roles.COL_INVS = s.invs;
  useNormalColours(con, roles);
}

void useFieldColours(Console& con, const ColorRoles& roles) {
  con.setColor(roles.COL_GETS);
}

void useFieldColours(Console& con, ColorRoles& roles, int) {
  // The slots move one place to the front: the enhanced colour becomes the
  // standard one.
  auto comma = roles.COL_GETS.find(',');
  roles.LN = comma == std::string::npos ? std::string() : roles.COL_GETS.substr(comma + 1);
  con.setColor(roles.LN);
}

void useMenuColours(Console& con, const ColorRoles& roles) {
  con.setColor(roles.COL_MENP);
}

void useInputColours(Console& con, const ColorRoles& roles) {
  con.setColor(roles.COL_EING);
}

void useMessageColours(Console& con, const ColorRoles& roles) {
  con.setColor(roles.COL_MELD);
}

void useHelpColours(Console& con, const ColorRoles& roles) {
  con.setColor(roles.COL_HILF);
}

void useNormalColours(Console& con, const ColorRoles& roles) {
  con.setColor(roles.COL_NORM);
}

void useBrightColours(Console& con, const ColorRoles& roles) {
  con.setColor(roles.COL_HELL);
}

void useInverseColours(Console& con, const ColorRoles& roles) {
  con.setColor(roles.COL_INVS);
}

std::string errorColour(const ColorRoles& roles) {
  const std::string& meld = roles.COL_MELD;
  const std::size_t first = meld.find(',');
  if (first == std::string::npos) return meld;
  const std::size_t second = meld.find(',', first + 1);
  return meld.substr(first + 1,
                     second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace tavo3
