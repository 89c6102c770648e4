// The whole context of a run (console on a scripted terminal, colour roles,
// handlers, system data, table) in a fresh directory, for screen-level tests
// of the real procedures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "context/app.h"
#include "data/system_data.h"
#include "engine/storage/table.h"
#include "engine/terminal/console.h"
#include "errors/error_handlers.h"
#include "support/recording_tone.h"
#include "support/scripted_terminal.h"
#include "support/storage_context.h"
#include "support/temp_dir.h"
#include "toolkit/colors.h"

namespace tavo3::test {

// The full context of a run, in a fresh directory. Keys go into `term`.
class AppFixture : public ::testing::Test {
 protected:
  AppFixture();
  ~AppFixture() override;

  // The text at (r, c) of the console's screen, as UTF-8.
  std::string textAt(int r, int c, int len) const;
  std::string rowAt(int r) const;  // whole row, UTF-8, trailing blanks kept

  TempDir dir;
  ScriptedTerminal term;
  Console con{term, term};
  ColorRoles roles;
  RecordingTone tone;
  ProgramHandlers handlers{con, roles, tone};
  SystemData sys;
  std::unique_ptr<Table> tablePtr;
  Table& table;
  App app;
};

}  // namespace tavo3::test
