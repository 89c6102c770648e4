// The texts that name where the program is: the error line of a failure and
// the Alt-C pause line, both "<proc> line <number>, ...".
#include "engine/values/handlers.h"

#include <string>

namespace tavo3 {

namespace {

std::string location(std::string_view word, const Where& w) {
  return std::string(word) + " " + w.proc + " line " + std::to_string(w.line) + ", ";
}

}  // namespace

std::string errorLine(const Where& w, std::string_view info, std::string_view name) {
  std::string line = location("Proc", w) + std::string(info);
  if (!name.empty()) line += " " + std::string(name);
  return line;
}

std::string pauseLine(const Where& w) {
  return location("proc", w) + "paused...";
}

}  // namespace tavo3
