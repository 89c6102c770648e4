// chooseBookingType: the booking-type chooser of a new entry. Draws its box over the
// new-entry screen and leaves the screen exactly as it found it.
#pragma once

#include <string>

namespace tavo3 {

struct App;

// QUAL: source code 1..8; ZASTER: 1 income, 2 expense. Fills `tmptex` (the
// caller's 20-character booking text, blank on the call). Returns true.
bool chooseBookingType(App& app, int qual, int zaster, std::string& tmptex);

}  // namespace tavo3
