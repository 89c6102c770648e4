#include "app/reports/report_device.h"

#include <string>

#include "app/reports/report_writer.h"
#include "base/cp437.h"
#include "ui/terminal/console.h"

namespace tavo3 {

bool printerReady(Console& con) {
  PrinterPort* port = con.device().printer();
  return port != nullptr && port->status() == kPrinterReady;
}

namespace {

// A printer that is merely off gets the usual request; a provision that
// lacks its program says which one, so the user knows what to install.
std::string notReadyMessage(PrinterPort* port) {
  const std::string missing = port != nullptr ? port->missingProgram() : std::string();
  if (missing.empty()) return cp437::lit("Drucker einschalten! Weiter mit Taste ...");
  return cp437::lit("Druckprogramm \"" + missing +
                    "\" fehlt (Paket cups-client)! Weiter mit Taste, Esc: zurück");
}

}  // namespace

bool waitForPrinter(Console& con) {
  // The message belongs on the screen even in the middle of a printed report.
  const bool wasPrinter = con.device().isPrinter();
  con.device().toScreen();
  while (!printerReady(con)) {
    con.say(23, 1, notReadyMessage(con.device().printer()));
    // Esc gives the report up; the device stays on the screen.
    if (con.waitKey().code == Key::kEsc) return false;
  }
  if (wasPrinter) con.device().toPrinter();
  return true;
}

void abandonPrinterReport(Console& con) {
  if (PrinterPort* port = con.device().printer()) port->dropReport();
  con.device().toScreen();
}

int reportRow(Console& con, ReportDevice device) {
  return device == ReportDevice::Printer ? con.device().printerRow() : con.screen().row();
}

void endPrinterReport(Console& con) {
  PrinterPort* port = con.device().printer();
  if (port == nullptr) return;
  while (!port->endOfReport()) {
    if (!con.handlers().printError(con.where())) {
      port->dropReport();
      return;
    }
  }
}

}  // namespace tavo3
