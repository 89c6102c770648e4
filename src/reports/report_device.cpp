/*
 * Readies the printer for reports, tells the current output row and closes a printed report,
 * asking the error handler after each failed try.
 */
#include "reports/report_device.h"

#include "engine/terminal/console.h"
#include "engine/values/cp437.h"

namespace tavo3 {

bool ISPRINTER(Console& con) {
  PrinterPort* port = con.printer();
  return port != nullptr && port->status() == kPrinterReady;
}

void waitForPrinter(Console& con) {
  // The message belongs on the screen even in the middle of a printed report.
  const bool wasPrinter = con.deviceIsPrinter();
  con.deviceToScreen();
  // A key only leads to another status check; the printer must report ready.
  while (!ISPRINTER(con)) {
    con.say(23, 1, cp437::lit("Drucker einschalten! Weiter mit Taste ..."));
    con.waitKey();
  }
  if (wasPrinter) con.deviceToPrinter();
}

// Any value but 1, even 0, gives the screen's row.
int PROEP(Console& con, int SATURN) {
  return SATURN == 1 ? con.printerRow() : con.screen().row();
}

void endPrinterReport(Console& con) {
  PrinterPort* port = con.printer();
  if (port == nullptr) return;
  while (!port->endOfReport()) {
    // True from the handler tries endOfReport again; false gives the report up.
    if (!con.handlers().printError(con.where())) {
      port->dropReport();
      return;
    }
  }
}

}  // namespace tavo3
