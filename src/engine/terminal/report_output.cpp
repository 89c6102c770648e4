// Positioned output on the printer: rows and columns become CR LF, CR and
// blanks, page ejects become FF CR, control bytes inside a text become
// blanks. Every byte goes to the printer port as soon as it is produced; a
// byte the port refuses is offered to the printer-error handler and, when it
// says so, written again.
#include "engine/terminal/report_output.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace tavo3 {

namespace {

// A text for the paper: control bytes in it (a booking text or a name from a
// table written elsewhere) would command the printer, so each goes out as a
// blank. The stream's own CR, LF and FF come from positioning, not from here.
bool isControl(char ch) {
  const auto b = static_cast<unsigned char>(ch);
  return b < 0x20 || b == 0x7F;
}

// The text itself when it has no control byte (nearly always), else a
// copy in `copy` with the blanks put in.
std::string_view printableText(std::string_view text, std::string& copy) {
  if (std::none_of(text.begin(), text.end(), isControl)) return text;
  copy.assign(text);
  std::replace_if(copy.begin(), copy.end(), isControl, ' ');
  return copy;
}

constexpr std::string_view kBlanks =
    "                                                                ";

}  // namespace

void ReportOutput::say(int r, int c, std::string_view text) {
  if (toPrinter_) {
    // A printed report runs without key waits; Alt-C must reach it too.
    keys_.checkBreak();
    printAt(r, c, text);
  } else {
    screen_.write(r, c, text);
  }
}

void ReportOutput::printAt(int r, int c, std::string_view text) {
  if (r < printerRow_) eject();
  while (printerRow_ < r) {
    send("\r\n");
    ++printerRow_;
    printerCol_ = 0;
  }
  if (c < printerCol_) {
    // Back to the start of the line; the blanks below overprint up to c.
    send("\r");
    printerCol_ = 0;
  }
  if (printerCol_ < c) {
    const auto gap = static_cast<std::size_t>(c - printerCol_);
    if (gap <= kBlanks.size())
      send(kBlanks.substr(0, gap));
    else
      send(std::string(gap, ' '));
    printerCol_ = c;
  }
  std::string copy;
  send(printableText(text, copy));
  printerCol_ += static_cast<int>(text.size());
}

void ReportOutput::eject() {
  send("\f\r");
  printerRow_ = 0;
  printerCol_ = 0;
}

void ReportOutput::send(std::string_view bytes) {
  std::size_t i = 0;
  std::uint8_t block[512];
  while (i < bytes.size()) {
    // Without a port the printer counts as switched off: every write fails.
    if (printer_ != nullptr) {
      const std::size_t n = std::min(bytes.size() - i, sizeof block);
      for (std::size_t k = 0; k < n; ++k) {
        const auto b = static_cast<std::uint8_t>(bytes[i + k]);
        // The printer never receives 0xFE: it goes out as NUL.
        block[k] = b == 0xFE ? 0x00 : b;
      }
      const std::size_t taken = printer_->writeBlock(block, n);
      i += taken;
      if (taken == n) continue;
    }
    // The byte at i failed. true: the same byte again. false: the rest of
    // this output is given up; the next output tries afresh.
    if (!env_.handlers().printError(env_.where())) return;
  }
}

}  // namespace tavo3
