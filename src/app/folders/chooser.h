// chooseBookingType: the booking-type chooser of a new entry. Draws its box over the
// new-entry screen and leaves the screen exactly as it found it.
#pragma once

#include <string>

namespace tavo3 {

struct App;

// source: code 1..8; direction: 1 income, 2 expense. Fills `text` (the
// caller's 20-character booking text, blank on the call).
void chooseBookingType(App& app, int source, int direction, std::string& text);

}  // namespace tavo3
