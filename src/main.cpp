// tavo3: the cash book and account ledger. Builds the context of the run and
// hands it to TAVO3; every way out passes the destructors below, so the table
// is closed in good order and the terminal restored.
#include <clocale>
#include <cstdio>
#include <memory>

#include "data/app.h"
#include "data/system_data.h"
#include "engine/console.h"
#include "engine/curses_terminal.h"
#include "engine/printer_port.h"
#include "engine/table.h"
#include "errors/error_handlers.h"
#include "shell/tavo3.h"
#include "toolkit/colors.h"

int main() {
  using namespace tavo3;
  std::setlocale(LC_ALL, "");
  installSignalHandlers();
  ProgramEnd end;
  {
    auto terminal = std::make_unique<CursesTerminal>();
    SystemClock clock;
    Console con(*terminal, clock);
    ColorRoles roles;
    ProgramHandlers handlers(con, roles);
    con.setHandlers(handlers);
    auto printer = makePrinterPort(std::getenv("TAVO3_PRINTER"));
    con.setPrinter(printer.get());
    SystemData sys;
    try {
      Table table(con);
      App app{con, table, sys, roles};
      TAVO3(app);
    } catch (const ProgramEnd& e) {
      end = e;
    }
    terminal->restore();
  }
  if (!end.line.empty()) std::fprintf(stderr, "%s\n", end.line.c_str());
  return end.status;
}
