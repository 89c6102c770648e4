// tavo3: the cash book and account ledger. Builds the context of the run and
// hands it to runProgram; every way out passes the destructors below, so the table
// is closed in good order and the terminal restored before anything is
// printed on stderr.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "app/context/app.h"
#include "app/errors/error_handlers.h"
#include "app/shell/tavo3.h"
#include "base/cp437.h"
#include "books/booking_table.h"
#include "books/system_data.h"
#include "journal/journal.h"
#include "storage/table.h"
#include "ui/devices/printer_port.h"
#include "ui/devices/tone.h"
#include "ui/terminal/console.h"
#include "ui/terminal/curses_terminal.h"
#include "ui/widgets/colors.h"

int main() {
  using namespace tavo3;
  std::setlocale(LC_ALL, "");
  installSignalHandlers();
  int status = 0;
  std::string message;  // UTF-8, for stderr
  try {
    CursesTerminal terminal;
    try {
      SystemClock clock;
      Console con(terminal, clock);
      ColorRoles roles;
      auto tone = makeToneDevice();  // console tone, terminal bell or silence
      ProgramHandlers handlers(con, roles, *tone);
      con.setHandlers(handlers);
      // A printer that does not answer gives up after the wait limit, and at
      // once when a signal asks the program to end.
      PrinterWaits waits{printerWaitLimit(std::getenv("TAVO3_PRINTER_TIMEOUT")), hangupRequested};
      auto printer = makePrinterPort(std::getenv("TAVO3_PRINTER"), waits);
      con.device().setPrinter(printer.get());
      SystemData sys;
      BookingTable table(con.environment());
      journal::Journal journal(findFileNoCase(journal::kJournalName), kVersion);
      CashBalances balances;
      App app{con, table, sys, roles, *tone, Ledger(table, &journal), &balances};
      message = cp437::toUtf8(runProgram(app));  // code page 437, as shown
      // Finishing the file (header, end mark) can fail too; the destructor
      // could only swallow that, so the table is closed here, where a failure
      // still ends with its error line and status.
      table.close();
    } catch (const ProgramEnd& e) {
      // The error line is code page 437, as it stood on row 0.
      status = e.status;
      message = cp437::toUtf8(e.line);
    }
    terminal.restore();
  } catch (const ProgramEnd& e) {
    status = e.status;
    message = cp437::toUtf8(e.line);
  } catch (const std::exception& e) {
    status = 1;
    message = e.what();
  }
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  return status;
}
