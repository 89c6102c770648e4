// runProgram: start-up, main menu and shutdown.
#pragma once

#include <string>

namespace tavo3 {

struct App;

// The program version, on the splash and in the change journal.
inline constexpr const char* kVersion = "1.21";

// Runs the program until ENDE (returns normally) or an error end (ProgramEnd).
// Returns a line to show after the terminal is restored (empty: none), such
// as where ENDE kept an old DAT.MEM.
std::string runProgram(App& app);

}  // namespace tavo3
