// ReportOutput: where positioned output goes, the screen or the printer, and
// the printer's own row and column. On the screen a text is written at its
// row and column; on the printer positioning becomes line feeds, carriage
// returns and blanks, and a row above the current one a new page.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "engine/devices/printer_port.h"
#include "engine/terminal/keyboard.h"
#include "engine/terminal/screen.h"
#include "engine/values/handlers.h"

namespace tavo3 {

class ReportOutput {
 public:
  // The keyboard is looked at while printing (Alt-C); a failed printer write
  // goes to the environment's printer-error handler.
  ReportOutput(Screen& screen, Keyboard& keys, Environment env)
      : screen_(screen), keys_(keys), env_(std::move(env)) {}
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  // Without a port the printer counts as switched off. Not owned.
  void setPrinter(PrinterPort* port) { printer_ = port; }
  PrinterPort* printer() { return printer_; }

  void toPrinter() { toPrinter_ = true; }
  void toScreen() { toPrinter_ = false; }
  bool isPrinter() const { return toPrinter_; }
  int printerRow() const { return printerRow_; }
  int printerCol() const { return printerCol_; }

  // A text (code page 437) at (r, c) of the screen or the paper.
  void say(int r, int c, std::string_view text);
  // FF CR, counters to 0. Always sent to the printer.
  void eject();
  // Bytes to the printer, with the 0xFE rule and the printer-error path.
  void send(std::string_view bytes);

 private:
  // Where the parts of one output end: its line feeds (two bytes each), the
  // CR, the blanks; the text runs to the end. Each part is an output of its
  // own for the printer-error path.
  struct Parts {
    std::size_t feedsEnd = 0, crEnd = 0, blanksEnd = 0;
    // The end of the part that holds byte i.
    std::size_t endOf(std::size_t i, std::size_t total) const;
  };
  void printAt(int r, int c, std::string_view text);
  void sendParts(const char* bytes, std::size_t n, const Parts& parts);

  Screen& screen_;
  Keyboard& keys_;
  Environment env_;
  PrinterPort* printer_ = nullptr;
  bool toPrinter_ = false;
  int printerRow_ = 0, printerCol_ = 0;
};

}  // namespace tavo3
