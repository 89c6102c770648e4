// Console: positioned output to the report device, clearing, colours and
// the run's handlers and location. Key waits are the keyboard's, menus and
// forms values of their own.
#include "ui/terminal/console.h"

#include <algorithm>
#include <stdexcept>

#include "base/text.h"

namespace tavo3 {

namespace {

std::uint8_t upper(std::uint8_t ch) {
  return static_cast<std::uint8_t>(upperAscii(static_cast<char>(ch)));
}

}  // namespace

std::string applyTextMask(std::string_view text, std::string_view mask) {
  if (mask.empty()) return std::string(text);
  std::string out(text.substr(0, std::min(text.size(), mask.size())));
  for (std::size_t i = 0; i < out.size(); ++i)
    if (mask[i] == '!') out[i] = static_cast<char>(upper(static_cast<std::uint8_t>(out[i])));
  return out;
}

Console::Console(Terminal& terminal, Clock& clock)
    : terminal_(terminal),
      clock_(clock),
      keys_(terminal, clock, screen_, where_),
      device_(screen_, keys_, environment()) {
}

Environment Console::environment() {
  return Environment{[this]() -> ErrorHandlers& { return handlers(); },
                     [this]() -> const Where& { return where_; }, [this] { return today(); }};
}

// A failure with nobody to decide what it means is a fault of the program
// that built the console, not a case to pass over.
ErrorHandlers& Console::handlers() {
  if (!handlers_) throw std::logic_error("the console has no error handlers");
  return *handlers_;
}

// --- Output -----------------------------------------------------------------

void Console::say(int r, int c, std::string_view text) {
  device_.say(r, c, text);
}

void Console::sayMask(int r, int c, std::string_view text, std::string_view mask) {
  // A report line masks its booking text: done on the stack when it fits.
  char buf[128];
  const std::size_t n = std::min(text.size(), mask.size());
  if (mask.empty() || n > sizeof buf) {
    say(r, c, applyTextMask(text, mask));
    return;
  }
  for (std::size_t i = 0; i < n; ++i)
    buf[i] = mask[i] == '!' ? upperAscii(text[i]) : text[i];
  say(r, c, std::string_view(buf, n));
}

void Console::sayNumber(int r, int c, const Number& n) {
  say(r, c, n.display());
}

void Console::sayMask(int r, int c, double value, std::string_view mask) {
  char buf[64];
  if (auto n = formatNumberMaskTo(value, mask, buf, sizeof buf))
    say(r, c, std::string_view(buf, *n));
  else
    say(r, c, formatNumberMask(value, mask));
}

void Console::sayDate(int r, int c, Date d) {
  say(r, c, d.display());
}

void Console::newLine(std::string_view text) {
  int r = screen_.row() + 1;
  if (r >= kRows) {
    // Scroll the screen up one line; the new bottom line is blank.
    for (int row = 0; row + 1 < kRows; ++row)
      for (int col = 0; col < kCols; ++col)
        screen_.at(row, col) = screen_.at(row + 1, col);
    r = kRows - 1;
    screen_.clearLine(r, 0);
  }
  screen_.write(r, 0, text);
}

void Console::clearLine(int r, int c) {
  if (!device_.isPrinter()) screen_.clearLine(r, c);
}
void Console::clearArea(int r, int c) {
  if (!device_.isPrinter()) screen_.clearArea(r, c);
}
void Console::clearScreen() {
  if (!device_.isPrinter()) screen_.clearScreen();
}
void Console::clearRect(int t, int l, int b, int r) {
  if (!device_.isPrinter()) screen_.clearRect(t, l, b, r);
}
void Console::frame(int t, int l, int b, int r) {
  screen_.frame(t, l, b, r);
}
void Console::box(int t, int l, int b, int r, std::string_view frameChars) {
  screen_.box(t, l, b, r, frameChars);
}

void Console::setColor(std::string_view colorString) {
  screen_.color().set(colorString);
}
std::string Console::getColor() const {
  return screen_.color().get();
}
void Console::cursorOn(bool on) {
  screen_.setCursorVisible(on);
}

}  // namespace tavo3
