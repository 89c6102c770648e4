// Test fixtures: a fresh temporary working directory, and the whole context
// of a run (console on a scripted terminal, colour roles, handlers, system
// data, table) for screen-level tests of the real procedures; a bare console
// for writing and reading files in-process, and a booking appended to a
// table.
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
#include "support/scripted_terminal.h"
#include "toolkit/colors.h"

namespace tavo3::test {

// Makes a new empty directory and changes into it; changes back and removes
// it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Reads a whole file (binary).
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, std::string_view bytes);

// A console on a scripted terminal with the program's handlers: enough to
// write or read the program's files in-process as it does.
struct ConsoleContext {
  ScriptedTerminal term;
  Console con{term, term};
  ColorRoles roles;
  ProgramHandlers handlers{con, roles};
  ConsoleContext() { con.setHandlers(handlers); }
};

// Appends a booking with these stored values to a table of the booking
// layout; it stays the current record.
void appendBooking(Table& t, Date datum, int quelle, std::string_view text, double brutto,
                   double netto, double bmwst, int mwst);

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
  ProgramHandlers handlers{con, roles};
  SystemData sys;
  std::unique_ptr<Table> tablePtr;
  Table& table;
  App app;
};

}  // namespace tavo3::test
