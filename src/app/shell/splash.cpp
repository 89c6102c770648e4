// The splash logo. The first letter is larger and starts at row 3; the other
// letters and the digit stand on rows 9 to 17, which are 51 cells wide.
#include "app/shell/splash.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/terminal/console.h"

namespace tavo3 {

namespace {

constexpr std::uint8_t kMediumShade = 0xB1;  // the letters
constexpr std::uint8_t kDarkShade = 0xB2;    // the digit

// '#' a letter cell, '%' a cell of the digit.
// clang-format off
constexpr std::array<std::string_view, 15> kPattern = {
    "############",
    "############",
    "    ####",
    "    ####",
    "    ####",
    "    ####",
    "    ####        ####    ##    ##   ######  %%%%%%%%",
    "    ####       ##  ##   ##    ##  ##    ## %%%%%%%%",
    "    ####      ##    ##  ##    ##  ##    ##      %%%",
    "    ####      ##    ##  ##    ##  ##    ##      %%%",
    "    ####      ########  ##    ##  ##    ##   %%%%%%",
    "    ####      ##    ##   ##  ##   ##    ##      %%%",
    "    ####      ##    ##   ##  ##   ##    ##      %%%",
    "    ####      ##    ##    ####    ##    ## %%%%%%%%",
    "    ####      ##    ##     ##      ######  %%%%%%%%",
};
// clang-format on

}  // namespace

void drawSplash(Console& con) {
  int row = 3;
  for (std::string_view line : kPattern) {
    std::string cells;
    for (char p : line)
      cells += p == '#'   ? static_cast<char>(kMediumShade)
               : p == '%' ? static_cast<char>(kDarkShade)
                          : ' ';
    con.say(row, 9, cells);
    row = con.screen().row() + 1;
  }
}

}  // namespace tavo3
