// The printer as the platform gives it: a status byte in the PC BIOS form of
// the first parallel port, and "write one byte, tell me if it failed".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tavo3 {

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // Bit 7 not busy, 6 acknowledge, 5 out of paper, 4 selected, 3 I/O error,
  // 0 time-out. Ready means exactly 0x90.
  virtual std::uint8_t status() = 0;
  // One byte of the stream; false when the write failed.
  virtual bool write(std::uint8_t byte) = 0;
  // The report's last page has been ejected (the spooler submits its job).
  virtual void endOfReport() {}
};

// The provision named by TAVO3_PRINTER (unset, "lp", "lp:QUEUE", a character
// device, or a file that is appended to).
std::unique_ptr<PrinterPort> makePrinterPort(const char* setting);

}  // namespace tavo3
