/*
 * Shows a runtime error on the screen's top row and keeps its text in lastLine_, which the
 * handlers that end the program then throw in ProgramEnd with code 1.
 */
#include "errors/error_handlers.h"

#include "engine/console.h"
#include "engine/cp437.h"
#include "toolkit/colors.h"

namespace tavo3 {

void ProgramHandlers::errorLine(const std::string& text) {
  con_.deviceToScreen();
  con_.clearLine(0, 0);
  con_.say(0, 0, text);
  con_.refresh();
  lastLine_ = text;
}

namespace {
std::string lineOf(const Where& w, std::string_view info) {
  return "Proc " + w.proc + " line " + std::to_string(w.line) + ", " + std::string(info);
}
}  // namespace

void ProgramHandlers::exprError(const Where& w, std::string_view info) {
  errorLine(lineOf(w, info));
  throw ProgramEnd{1, lastLine_};
}

void ProgramHandlers::undefError(const Where& w, std::string_view info, std::string_view name) {
  errorLine(lineOf(w, info) + " " + std::string(name));
  throw ProgramEnd{1, lastLine_};
}

void ProgramHandlers::miscError(const Where& w, std::string_view info) {
  errorLine(lineOf(w, info));
  throw ProgramEnd{1, lastLine_};
}

// Shows nothing and leaves lastLine_ as it was; the caller learns of the failure only from the
// false.
bool ProgramHandlers::openError(const Where&, std::string_view, std::string_view) { return false; }

// Unlike the handlers that throw, this returns after showing the message, so the caller runs on.
void ProgramHandlers::dbError(const Where& w, std::string_view info) { errorLine(lineOf(w, info)); }

// The message carries no procedure or line, since the position passed in is not used.
bool ProgramHandlers::printError(const Where&) {
  // The question box comes with the yes/no toolkit; until then a failed
  // printer write ends the program rather than being retried blindly.
  errorLine("Druckerfehler");
  throw ProgramEnd{1, lastLine_};
}

}  // namespace tavo3
