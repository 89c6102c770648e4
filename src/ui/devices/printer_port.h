// The printer as the platform gives it: a status byte in the PC BIOS form of
// the first parallel port, and "write one byte, tell me if it failed".
// The provisions (print spooler, character device, plain file) never ask the
// user anything themselves: a failure is an answer, the engine decides.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavo3 {

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // Bit 7 not busy, 6 acknowledge, 5 out of paper, 4 selected, 3 I/O error,
  // 0 time-out. Ready means exactly 0x90.
  virtual std::uint8_t status() = 0;
  // One byte of the stream; false when the write failed (the byte was not
  // taken and is to be offered again).
  virtual bool write(std::uint8_t byte) = 0;
  // Several bytes of the stream: how many were taken from the front; the
  // first one not taken is to be offered again. One by one unless a
  // provision can take a block at once.
  virtual std::size_t writeBlock(const std::uint8_t* bytes, std::size_t n) {
    std::size_t taken = 0;
    while (taken < n && write(bytes[taken]))
      ++taken;
    return taken;
  }
  // The report's last page has been ejected (the spooler submits its job,
  // buffered output is written out). false when that failed; the output is
  // kept, so a second call tries again.
  virtual bool endOfReport() { return true; }
  // The user gave up on output that endOfReport could not deliver.
  virtual void dropReport() {}
  // The program this provision needs and cannot find (the spooler's lp
  // command), so the user can be told what to install; empty otherwise.
  virtual std::string missingProgram() { return {}; }
};

constexpr std::uint8_t kPrinterReady = 0x90;
// What a provision reports when it cannot reach its printer at all (no lp
// command, a device that cannot be opened): the I/O error bit.
constexpr std::uint8_t kPrinterUnreachable = 0x08;

// How long a provision waits for a printer that does not answer: a spooler
// that does not take its job or does not finish, a FIFO whose reader does
// not read. Past `limit` the write fails (the printer-error path); when
// `stopRequested` says so (a signal asks the program to end) it fails at
// once, so the program can end in good order. A spooler that is given up
// on is ended.
struct PrinterWaits {
  std::chrono::milliseconds limit{60000};
  bool (*stopRequested)() = nullptr;
};

// The wait limit from its setting (TAVO3_PRINTER_TIMEOUT): seconds, a
// positive number; anything else keeps the default of 60 seconds.
std::chrono::milliseconds printerWaitLimit(const char* setting);

// The provision named by TAVO3_PRINTER: nullptr, "", "lp" or "lp:QUEUE" the
// print spooler; the path of a character device; any other path a file that
// is appended to (a FIFO too). Never returns nullptr.
std::unique_ptr<PrinterPort> makePrinterPort(const char* setting, PrinterWaits waits = {});

// The provisions one by one (makePrinterPort picks among them).
// `command` is the spooler program, looked up on PATH unless it holds a '/';
// an empty `queue` means the default queue.
std::unique_ptr<PrinterPort> makeSpoolerPrinter(std::string queue, std::string command = "lp",
                                                PrinterWaits waits = {});
std::unique_ptr<PrinterPort> makeDevicePrinter(std::string path);
std::unique_ptr<PrinterPort> makeFilePrinter(std::string path, PrinterWaits waits = {});
// Bytes the file printer gathers before a write(2). A page-sized write costs
// the system several times what the same bytes cost in larger ones (a full
// report of a million bookings prints 60 MB).
constexpr std::size_t kFilePrinterBlock = std::size_t(64) << 10;

// The Linux printer driver's LPGETSTATUS byte (raw parallel port status
// register) in the BIOS form above. `usb`: the byte comes from a USB printer
// class device, which reports only paper empty, select and not-error.
std::uint8_t biosStatusFromLinux(int lpStatus, bool usb);

// The printer byte stream (code page 437) as UTF-8 text for the spooler:
// CR, LF and FF stay control bytes, NUL bytes are left out.
std::string spoolerText(std::string_view cp437stream);

}  // namespace tavo3
