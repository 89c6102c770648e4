// The program's run-time error handlers (the ERRORSYS module).
#pragma once

#include <string>

#include "base/handlers.h"

namespace tavo3 {

class Console;
class ToneDevice;
struct ColorRoles;

class ProgramHandlers : public ErrorHandlers {
 public:
  // `tone` sounds the printer question's beep.
  ProgramHandlers(Console& con, const ColorRoles& roles, ToneDevice& tone)
      : con_(con), roles_(roles), tone_(tone) {}

  void undefError(const Where& w, std::string_view info, std::string_view name) override;
  void miscError(const Where& w, std::string_view info) override;
  bool openError(const Where& w, std::string_view command, std::string_view file) override;
  void dbError(const Where& w, std::string_view info) override;
  bool printError(const Where& w) override;

  // The error line written last (also what main prints to stderr).
  const std::string& lastLine() const { return lastLine_; }

 private:
  void showErrorLine(const std::string& text);

  Console& con_;
  const ColorRoles& roles_;
  ToneDevice& tone_;
  std::string lastLine_;
};

}  // namespace tavo3
