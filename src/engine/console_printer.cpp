// Positioned output on the printer (placeholder until the report device lands).
#include "engine/console.h"

namespace tavo3 {

void Console::printAt(int, int, std::string_view) {}
void Console::eject() {}
void Console::sendToPrinter(std::string_view) {}

}  // namespace tavo3
