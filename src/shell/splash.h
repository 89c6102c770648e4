// The splash logo: TAVO and the digit 3 in block letters.
#pragma once

#include <array>
#include <string_view>

namespace tavo3 {

class Console;

// The logo's rows 3 to 17 as they are written from column 9: '#' a letter
// cell (medium shade), '%' a cell of the digit (dark shade).
const std::array<std::string_view, 15>& splashPattern();

// Writes the logo in the current colour.
void drawSplash(Console& con);

}  // namespace tavo3
