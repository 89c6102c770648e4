// The commands "monat" (the period as an HTML page) and "ustva" (the VAT
// return's boxes as text or JSON) of tavo3-export: their options, and the
// run that reads the books once and writes the output whole.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace tavo3::exporter {

struct PeriodArgs {
  std::string dir = ".", month, quarter, year, from, to, output, mapping;
  bool json = false;
};

struct MonthCommands {
  CLI::App* page = nullptr;
  CLI::App* vatReturn = nullptr;
  PeriodArgs args;
  bool parsed() const { return page->parsed() || vatReturn->parsed(); }
};

// Adds both commands to `app`; the result holds what their options receive.
std::unique_ptr<MonthCommands> addMonthCommands(CLI::App& app);
// Runs the parsed one. Throws ExportError with one German line.
int runMonthCommand(const MonthCommands& c);

}  // namespace tavo3::exporter
