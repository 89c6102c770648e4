// The report device as the report code sees it: the printer readiness test
// printerReady, the readiness wait, the row function reportRow and the end of a
// printed report. Positioned output itself is the console's (say, sayMask,
// sayDate go to the printer while the device is switched to it).
#pragma once

namespace tavo3 {

class Console;
enum class ReportDevice;

// True exactly when the printer reports the status 0x90 (not busy and
// selected, every other bit clear). Without a printer port: false.
bool printerReady(Console& con);

// Until printerReady() holds: "Drucker einschalten! Weiter mit Taste ..." at
// (23, 1) of the screen and a key (when the printer's program is missing,
// a message that names it). The message is left standing. false when the
// user gave the report up with Esc; the device is then the screen.
bool waitForPrinter(Console& con);

// The row of the last output on the report device: the printer row counter
// for the printer, the screen cursor row otherwise.
int reportRow(Console& con, ReportDevice device);

// After the last page of a printed report has been ejected: the port hands
// the report on (spooler job, buffered file output); a failure takes the
// printer-error path and is tried again while the handler says so.
void endPrinterReport(Console& con);

// A printed report given up in the readiness wait: what the port still
// holds of it is dropped, and the device is the screen again.
void abandonPrinterReport(Console& con);

}  // namespace tavo3
