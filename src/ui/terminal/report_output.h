// ReportOutput: where positioned output goes, the screen or the printer, and
// the printer's own row and column. On the screen a text is written at its
// row and column; on the printer positioning becomes line feeds, carriage
// returns and blanks, and a row above the current one a new page.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/handlers.h"
#include "ui/devices/printer_port.h"
#include "ui/terminal/keyboard.h"
#include "ui/terminal/screen.h"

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

  // The printer output made while it lives (the texts of one report line,
  // made one after the other with nothing between) handed to the port at
  // once by done(). Each text is still an output of its own: a failed byte
  // goes to the printer-error handler, and giving it up gives up only the
  // rest of its part; before a look at the keyboard what was made before
  // it is handed over. Only say() may be called meanwhile. Without done()
  // (an exception passes) the gathered output is dropped, as the outputs
  // that were to follow it would never have been made.
  class Gathered {
   public:
    explicit Gathered(ReportOutput& out) : out_(out) { out_.gathering_ = true; }
    ~Gathered() {
      out_.gathering_ = false;
      out_.bytes_.clear();
      out_.ends_.clear();
    }
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;
    void done() {
      out_.gathering_ = false;
      out_.sendGathered();
    }

   private:
    ReportOutput& out_;
  };

 private:
  // The bytes of one output (line feeds, CR, blanks, text) after what is
  // gathered, each part's end in ends_.
  void printAt(int r, int c, std::string_view text);
  // Hands bytes_ to the port, each part (ending at ends_) an output of its
  // own for the printer-error path.
  void sendGathered();

  Screen& screen_;
  Keyboard& keys_;
  Environment env_;
  PrinterPort* printer_ = nullptr;
  bool toPrinter_ = false;
  int printerRow_ = 0, printerCol_ = 0;
  bool gathering_ = false;
  // Bytes made for the port. A report makes millions of short parts, so
  // room is made without filling it, and a word is spare past the end for
  // the blanks before a text.
  class Bytes {
   public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char* data() const { return data_.get(); }
    void clear() { size_ = 0; }
    void swap(Bytes& other) noexcept {
      data_.swap(other.data_);
      std::swap(size_, other.size_);
      std::swap(capacity_, other.capacity_);
    }
    // n more bytes at the end, as yet unwritten, with a word to spare.
    char* extend(std::size_t n) {
      if (size_ + n + 8 > capacity_) grow(size_ + n + 8);
      char* at = data_.get() + size_;
      size_ += n;
      return at;
    }

   private:
    void grow(std::size_t least);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
  };
  Bytes bytes_;
  std::vector<std::size_t> ends_;
};

}  // namespace tavo3
