// The program's run-time error handlers. Policy: report and end on
// programming and table errors, pass over a file that cannot be opened, ask
// the user on a printer error. Ending is always the ProgramEnd exception, so
// the table and index are closed by their destructors and the system data is
// not saved (only ENDE saves it).
#include "app/errors/error_handlers.h"

#include <string>

#include "ui/terminal/console.h"
#include "ui/widgets/colors.h"
#include "ui/widgets/yesno.h"

namespace tavo3 {

// On the screen, never on the printer: a report in progress must not swallow
// the message. Shown at once, since the program ends right after it.
void ProgramHandlers::showErrorLine(const std::string& text) {
  con_.device().toScreen();
  con_.clearLine(0, 0);
  con_.say(0, 0, text);
  con_.refresh();
  lastLine_ = text;
}

void ProgramHandlers::undefError(const Where& w, std::string_view info, std::string_view name) {
  showErrorLine(errorLine(w, info, name));
  throw ProgramEnd{1, lastLine_};
}

void ProgramHandlers::miscError(const Where& w, std::string_view info) {
  showErrorLine(errorLine(w, info));
  throw ProgramEnd{1, lastLine_};
}

// Nothing visible: the engine skips the command and the program goes on until
// an operation that needs the file says so.
bool ProgramHandlers::openError(const Where&, std::string_view, std::string_view) {
  return false;
}

// The engine ends the program when this returns.
void ProgramHandlers::dbError(const Where& w, std::string_view info) {
  showErrorLine(errorLine(w, info));
}

bool ProgramHandlers::printError(const Where& w) {
  if (!askYesNo(con_, roles_, tone_, "Druckerfehler !!  Abbruch", false)) return true;
  // The user gave up on the printer. Nothing goes on row 0; the line is for
  // the terminal after the screen is gone.
  throw ProgramEnd{1, errorLine(w, "Druckerfehler !!  Abbruch")};
}

}  // namespace tavo3
