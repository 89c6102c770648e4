// Positioned output on the printer: rows and columns become CR LF, CR and
// blanks, page ejects become FF CR, control bytes inside a text become
// blanks. Every output goes to the printer port as soon as it is made; a
// byte the port refuses is offered to the printer-error handler and, when it
// says so, written again.
#include "ui/terminal/report_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// Eight bytes at once: whether one of them is a control byte or 0xFE, the
// bytes the paper gets in another form. (Bytes below n: (x - n*0x01..) &
// ~x & 0x80.. is not zero exactly when one is, for n up to 0x80.)
bool plainWord(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const std::uint64_t del = x ^ (0x7F * ones), fe = x ^ (0xFE * ones);
  return ((((x - 0x20 * ones) & ~x) | ((del - ones) & ~del) | ((fe - ones) & ~fe)) & highs) == 0;
}

}  // namespace

void ReportOutput::say(int r, int c, std::string_view text) {
  if (toPrinter_) {
    // A printed report runs without key waits; Alt-C must reach it too.
    // What was made before the look goes out before it, as if sent at once.
    if (gathering_ && keys_.breakLookDue()) sendGathered();
    keys_.checkBreak();
    printAt(r, c, text);
    if (!gathering_) sendGathered();
  } else {
    screen_.write(r, c, text);
  }
}

// The positioning and the text are made into one run of bytes, but each
// part (a line feed, the CR, the blanks, the text) is still its own output:
// when the user gives a failed part up, the next part is tried afresh, as
// if each had been sent by itself.
void ReportOutput::printAt(int r, int c, std::string_view text) {
  if (r < printerRow_) eject();
  // Room for all parts at once: a report prints millions of them.
  const std::size_t feeds = static_cast<std::size_t>(r > printerRow_ ? r - printerRow_ : 0);
  // A line feed starts the line at its first column.
  const int from = feeds > 0 ? 0 : printerCol_;
  const bool back = c < from;
  const int col = back ? 0 : from;
  const std::size_t blanks = static_cast<std::size_t>(c > col ? c - col : 0);
  std::size_t at = bytes_.size();
  char* const out = bytes_.extend(2 * feeds + (back ? 1 : 0) + blanks + text.size()) - at;
  for (std::size_t k = 0; k < feeds; ++k) {
    out[at++] = '\r';
    out[at++] = '\n';
    ends_.push_back(at);
  }
  if (feeds > 0) {
    printerRow_ = r;
    printerCol_ = 0;
  }
  if (back) {
    // Back to the start of the line; the blanks below overprint up to c.
    out[at++] = '\r';
    ends_.push_back(at);
    printerCol_ = 0;
  }
  if (blanks > 0) {
    // A word of blanks at once: the usual gap is shorter, and a word is
    // spare past the end.
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    for (std::size_t k = 0; k < blanks; k += 8)
      std::memcpy(out + at + k, &kBlanks, 8);
    at += blanks;
    ends_.push_back(at);
    printerCol_ = c;
  }
  std::memcpy(out + at, text.data(), text.size());
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    if (!plainWord(x)) break;
  }
  // The last few bytes: the last word again, overlapping the one before.
  if (i < text.size() && i + 8 > text.size() && text.size() >= 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + text.size() - 8, 8);
    if (plainWord(x)) i = text.size();
  }
  for (char* t = out + at + i; i < text.size(); ++i, ++t)
    *t = kPaper.of[static_cast<unsigned char>(*t)];
  ends_.push_back(at + text.size());
  printerCol_ += static_cast<int>(text.size());
}

void ReportOutput::Bytes::grow(std::size_t least) {
  const std::size_t capacity = std::max(least, 2 * capacity_);
  std::unique_ptr<char[]> more(new char[capacity]);
  if (size_ > 0) std::memcpy(more.get(), data_.get(), size_);
  data_ = std::move(more);
  capacity_ = capacity;
}

void ReportOutput::eject() {
  std::memcpy(bytes_.extend(2), "\f\r", 2);
  ends_.push_back(bytes_.size());
  if (!gathering_) sendGathered();
  printerRow_ = 0;
  printerCol_ = 0;
}

void ReportOutput::send(std::string_view bytes) {
  char* const out = bytes_.extend(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out[i] = forThePrinter(bytes[i]);
  ends_.push_back(bytes_.size());
  if (!gathering_) sendGathered();
}

void ReportOutput::sendGathered() {
  // Taken out of the members while the handler may run, so that output
  // made from within it cannot overwrite them; given back for their
  // capacity.
  Bytes bytes;
  std::vector<std::size_t> ends;
  bytes.swap(bytes_);
  ends.swap(ends_);
  std::size_t i = 0, part = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // Without a port the printer counts as switched off: every write fails.
    if (printer_ != nullptr) {
      i += printer_->writeBlock(reinterpret_cast<const std::uint8_t*>(bytes.data() + i), n - i);
      if (i == n) break;
    }
    while (ends[part] <= i)
      ++part;
    // The byte at i failed. true: the same byte again. false: the rest of
    // this part is given up; the next part tries afresh.
    if (!env_.handlers().printError(env_.where())) i = ends[part];
  }
  if (!bytes_.empty()) return;  // output made meanwhile stays
  bytes.clear();
  ends.clear();
  bytes.swap(bytes_);
  ends.swap(ends_);
}

}  // namespace tavo3
