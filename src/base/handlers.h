// The seam between the parts below the screens and the run-time error
// handlers. A part below never decides alone what a failure means: it
// answers a Failure (or a Result that may hold one), and the layer that
// knows the run hands it to these handlers.
// The program's implementation lives in errors/; ending the program is the
// ProgramEnd exception, caught in main, so files and terminal close in order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/date.h"
#include "base/failure.h"

namespace tavo3 {

// Where a failure arose: the program's procedure name (EIN, WIR, ...) and a
// location number within it.
struct Where {
  std::string proc = "TAVO3";
  int line = 0;
};

// The error line of a failure at `w`: "Proc EIN line 12, <info>", and a
// blank and `name` after it when one is given (an undefined identifier).
std::string errorLine(const Where& w, std::string_view info, std::string_view name = {});
// What row 0 shows while Alt-C pauses the program at `w`:
// "proc EIN line 12, paused...".
std::string pauseLine(const Where& w);

// Thrown to end the program. `line` is the error line shown on row 0 (empty
// for a normal end); main writes it to stderr after the terminal is restored.
struct ProgramEnd {
  int status = 0;
  std::string line;
};

class ErrorHandlers {
 public:
  virtual ~ErrorHandlers() = default;
  // Hands a failure to its handler (a table failure to dbError, an undefined
  // name to undefError, the rest to miscError) and ends the program with its
  // error line. An unopened file is the open-error dialog's, not this.
  [[noreturn]] void endWith(const Where& w, const Failure& f);
  // These two write the error line and end the program (throw ProgramEnd).
  virtual void undefError(const Where& w, std::string_view info, std::string_view name) = 0;
  virtual void miscError(const Where& w, std::string_view info) = 0;
  // A file cannot be opened or created. false: skip the command, go on.
  virtual bool openError(const Where& w, std::string_view command, std::string_view file) = 0;
  // Writes the error line; the engine ends the program after it returns.
  virtual void dbError(const Where& w, std::string_view info) = 0;
  // A printer write failed. true: write again from the failed byte. Ending
  // the program (answer JA) throws ProgramEnd.
  virtual bool printError(const Where& w) = 0;
};

// What an engine part that is not the screen needs of the run around it:
// the error handlers, where the program is (for error lines), today's date.
// The console supplies one; the companion programs make their own.
struct Environment {
  std::function<ErrorHandlers&()> handlers;
  std::function<const Where&()> where;
  std::function<Date()> today;
};

}  // namespace tavo3
