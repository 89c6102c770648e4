// EndingHandlers: error handlers for engine tests that do not draw. Every
// failure ends the run with its bare text as the line (ProgramEnd), an open
// failure included.
#pragma once

#include <string>
#include <string_view>

#include "base/handlers.h"

namespace tavo3::test {

class EndingHandlers : public ErrorHandlers {
 public:
  void undefError(const Where&, std::string_view info, std::string_view) override { end(info); }
  void miscError(const Where&, std::string_view info) override { end(info); }
  bool openError(const Where&, std::string_view command, std::string_view) override {
    end(command);
    return false;
  }
  void dbError(const Where&, std::string_view info) override { end(info); }
  bool printError(const Where&) override {
    end("printer error");
    return false;
  }

 private:
  [[noreturn]] static void end(std::string_view info) { throw ProgramEnd{1, std::string(info)}; }
};

}  // namespace tavo3::test
