// TAVO3: start-up, main menu and shutdown.
#pragma once

namespace tavo3 {

struct App;

// Runs the program until ENDE (returns normally) or an error end (ProgramEnd).
void TAVO3(App& app);

}  // namespace tavo3
