// The texts that name where the program is: the error line of a failure and
// the Alt-C pause line, both "<proc> line <number>, ..."; a failure handed
// to its handler.
#include "base/handlers.h"

#include <string>

namespace tavo3 {

namespace {

std::string location(std::string_view word, const Where& w) {
  return std::string(word) + " " + w.proc + " line " + std::to_string(w.line) + ", ";
}

}  // namespace

std::string errorLine(const Where& w, std::string_view info, std::string_view name) {
  std::string line = location("Proc", w) + std::string(info);
  if (!name.empty()) {
    line += ' ';
    line += name;
  }
  return line;
}

void ErrorHandlers::endWith(const Where& w, const Failure& f) {
  switch (f.kind) {
    case Failure::Kind::Database:
      dbError(w, f.info);
      break;
    case Failure::Kind::Undefined:
      undefError(w, f.info, f.name);
      break;
    case Failure::Kind::Misc:
    case Failure::Kind::Unopened:
    case Failure::Kind::None:
      miscError(w, f.info);
      break;
  }
  // The end after the database-error handler, and the way out should one of
  // the handlers that end the program return.
  throw ProgramEnd{1, errorLine(w, f.info, f.name)};
}

std::string pauseLine(const Where& w) {
  return location("proc", w) + "paused...";
}

}  // namespace tavo3
