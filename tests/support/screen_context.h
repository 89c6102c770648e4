// ScreenContext: what a screen of the program needs around it, in a fresh
// directory: a console on the scripted terminal, the colour roles, a silent
// recording tone device and the program's error handlers; a fake printer
// joins on request. Readers of screens as UTF-8 for the checks. The run's
// context (system data, table, App) builds on it in run_context.h.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/errors/error_handlers.h"
#include "base/handlers.h"
#include "support/fake_printer_port.h"
#include "support/recording_tone.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "ui/terminal/console.h"
#include "ui/terminal/screen.h"
#include "ui/widgets/colors.h"

namespace tavo3::test {

struct ScreenContext {
  explicit ScreenContext(bool color = true);

  // --- optional parts
  // The console's report device can be switched to `printer`.
  void connectPrinter() { con.device().setPrinter(&printer); }
  // The program's colour roles from the console's colour setting, as at its
  // start.
  void initColours();

  // --- readers
  // The text at (r, c) of the console's screen, as UTF-8.
  std::string textAt(int r, int c, int len) const;
  std::string rowAt(int r) const;  // whole row, UTF-8, trailing blanks kept
  static std::string text(const Screen& s, int r, int c, int len);
  static std::string row(const Screen& s, int r);
  // A text filled with blanks to the width of a row.
  static std::string paddedRow(std::string s);
  // Every row of a screen, for failure output.
  static std::string dump(const Screen& s);
  // The exception that ends the program, or nullopt when `f` returns.
  template <class F>
  static std::optional<ProgramEnd> endOf(F&& f) {
    try {
      f();
    } catch (const ProgramEnd& e) {
      return e;
    }
    return std::nullopt;
  }

  TempDir dir;
  ScriptedTerminal term;
  Console con{term, term};
  ColorRoles roles;
  RecordingTone tone;
  ProgramHandlers handlers{con, roles, tone};
  FakePrinterPort printer;
};

// The screen context as a test fixture.
class ScreenFixture : public ::testing::Test, public ScreenContext {};

}  // namespace tavo3::test
