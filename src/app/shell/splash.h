// The splash logo: TAVO and the digit 3 in block letters.
#pragma once

namespace tavo3 {

class Console;

// Writes the logo in the current colour: rows 3 to 17 from column 9, the
// letters in medium shade, the digit in dark shade.
void drawSplash(Console& con);

}  // namespace tavo3
