// Positioned output on the printer: rows and columns become CR LF, CR and
// blanks, page ejects become FF CR, control bytes inside a text become
// blanks. Every output goes to the printer port as soon as it is made; a
// byte the port refuses is offered to the printer-error handler and, when it
// says so, written again.
#include "engine/terminal/report_output.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace tavo3 {

namespace {

// A text for the paper: control bytes in it (a booking text or a name from a
// table written elsewhere) would command the printer, so each goes out as a
// blank. The stream's own CR, LF and FF come from positioning, not from here.
// And the printer never receives 0xFE: it goes out as NUL.
struct PaperBytes {
  char of[256];
  constexpr PaperBytes() : of() {
    for (int b = 0; b < 256; ++b)
      of[b] = b < 0x20 || b == 0x7F ? ' ' : b == 0xFE ? '\0' : static_cast<char>(b);
  }
};
constexpr PaperBytes kPaper;

// The 0xFE rule alone, for the stream's own bytes.
char forThePrinter(char ch) {
  return static_cast<unsigned char>(ch) == 0xFE ? '\0' : ch;
}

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

// The positioning and the text are made into one run of bytes and handed to
// the port at once, but each part (a line feed, the CR, the blanks, the
// text) is still its own output: when the user gives a failed part up, the
// next part is tried afresh, as if each had been sent by itself.
void ReportOutput::printAt(int r, int c, std::string_view text) {
  if (r < printerRow_) eject();
  const std::size_t feeds = printerRow_ < r ? static_cast<std::size_t>(r - printerRow_) : 0;
  if (feeds > 0) {
    printerRow_ = r;
    printerCol_ = 0;
  }
  // Back to the start of the line; the blanks below overprint up to c.
  const std::size_t cr = c < printerCol_ ? 1 : 0;
  if (cr) printerCol_ = 0;
  const std::size_t gap = printerCol_ < c ? static_cast<std::size_t>(c - printerCol_) : 0;
  if (gap > 0) printerCol_ = c;
  printerCol_ += static_cast<int>(text.size());

  Parts parts;
  parts.feedsEnd = 2 * feeds;
  parts.crEnd = parts.feedsEnd + cr;
  parts.blanksEnd = parts.crEnd + gap;
  const std::size_t total = parts.blanksEnd + text.size();
  // A line of a report fits the buffer on the stack; longer output, rare,
  // takes one from the heap.
  char small[256];
  std::string large;
  char* out = small;
  if (total > sizeof small) {
    large.resize(total);
    out = large.data();
  }
  for (std::size_t i = 0; i < parts.feedsEnd; i += 2) {
    out[i] = '\r';
    out[i + 1] = '\n';
  }
  if (cr) out[parts.feedsEnd] = '\r';
  std::memset(out + parts.crEnd, ' ', gap);
  char* t = out + parts.blanksEnd;
  for (const char ch : text)
    *t++ = kPaper.of[static_cast<unsigned char>(ch)];
  sendParts(out, total, parts);
}

void ReportOutput::eject() {
  send("\f\r");
  printerRow_ = 0;
  printerCol_ = 0;
}

void ReportOutput::send(std::string_view bytes) {
  std::string out(bytes);
  for (char& ch : out)
    ch = forThePrinter(ch);
  sendParts(out.data(), out.size(), Parts{});
}

std::size_t ReportOutput::Parts::endOf(std::size_t i, std::size_t total) const {
  if (i < feedsEnd) return i / 2 * 2 + 2;
  if (i < crEnd) return crEnd;
  if (i < blanksEnd) return blanksEnd;
  return total;
}

void ReportOutput::sendParts(const char* bytes, std::size_t n, const Parts& parts) {
  std::size_t i = 0;
  while (i < n) {
    // Without a port the printer counts as switched off: every write fails.
    if (printer_ != nullptr) {
      i += printer_->writeBlock(reinterpret_cast<const std::uint8_t*>(bytes + i), n - i);
      if (i == n) return;
    }
    // The byte at i failed. true: the same byte again. false: the rest of
    // this part is given up; the next part tries afresh.
    if (!env_.handlers().printError(env_.where())) i = parts.endOf(i, n);
  }
}

}  // namespace tavo3
