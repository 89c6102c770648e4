// Console: output, colours, key waits, the Alt-C pause and the light-bar
// menu. Every wait for a key passes through nextKey() or inkey(), so the
// key-wait hook, the screen refresh and Alt-C work the same everywhere.
#include "engine/terminal/console.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/values/text.h"

namespace tavo3 {

namespace {

constexpr long kHundredthsPerDay = 8640000;
constexpr std::size_t kMaxPrompts = 32;

std::uint8_t upper(std::uint8_t ch) {
  return static_cast<std::uint8_t>(upperAscii(static_cast<char>(ch)));
}

// The character a prompt is chosen by: its first one other than blank, tab
// or line feed; 0 when it has none.
std::uint8_t promptLetter(std::string_view text) {
  for (unsigned char ch : text)
    if (ch != ' ' && ch != '\t' && ch != '\n') return upper(ch);
  return 0;
}

}  // namespace

std::string applyTextMask(std::string_view text, std::string_view mask) {
  if (mask.empty()) return std::string(text);
  std::string out;
  const std::size_t n = std::min(text.size(), mask.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto ch = static_cast<std::uint8_t>(text[i]);
    out += static_cast<char>(mask[i] == '!' ? upper(ch) : ch);
  }
  return out;
}

Console::Console(Terminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}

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
  if (toPrinter_) {
    // A printed report runs without key waits; Alt-C must reach it too.
    checkBreak();
    printAt(r, c, text);
  } else {
    screen_.write(r, c, text);
  }
}

void Console::sayMask(int r, int c, std::string_view text, std::string_view mask) {
  say(r, c, applyTextMask(text, mask));
}

void Console::sayNumber(int r, int c, const Number& n) {
  say(r, c, n.display());
}

void Console::sayMask(int r, int c, double value, std::string_view mask) {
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
  if (!toPrinter_) screen_.clearLine(r, c);
}
void Console::clearArea(int r, int c) {
  if (!toPrinter_) screen_.clearArea(r, c);
}
void Console::clearScreen() {
  if (!toPrinter_) screen_.clearScreen();
}
void Console::clearRect(int t, int l, int b, int r) {
  if (!toPrinter_) screen_.clearRect(t, l, b, r);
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

void Console::refresh() {
  terminal_.show(screen_);
}

// --- Keys -------------------------------------------------------------------

Key Console::readKeyRaw(int timeoutMs, bool& timedOut) {
  if (!typedAhead_.empty()) {
    Key k = typedAhead_.front();
    typedAhead_.pop_front();
    timedOut = false;
    return k;
  }
  auto k = terminal_.readKey(timeoutMs);
  timedOut = !k.has_value();
  return k.value_or(Key{});
}

void Console::pauseForAltC() {
  const int savedRow = screen_.row(), savedCol = screen_.col();
  const std::string text = pauseLine(where_);
  screen_.clearLine(0, 0);
  screen_.write(0, 0, text);
  screen_.write(0, 61, "  Continue? ");
  refresh();
  // The answer is a key typed after the question, not one kept from before.
  std::optional<Key> answer;
  do
    answer = terminal_.readKey(-1);
  while (!answer);
  switch (answer->code) {
    case 'Y':
    case 'y':
    case 'T':
    case 't':
      screen_.clearLine(0, 0);
      screen_.setCursor(savedRow, savedCol);
      refresh();
      return;
    default:
      throw ProgramEnd{1, text};
  }
}

std::optional<Key> Console::nextKey(int timeoutMs) {
  if (beforeKeyWait_) beforeKeyWait_();
  refresh();
  while (true) {
    bool timedOut = false;
    Key k = readKeyRaw(timeoutMs, timedOut);
    if (timedOut) return std::nullopt;
    if (k.code != Key::kAltC) return k;
    pauseForAltC();
  }
}

std::optional<Key> Console::inkey(double seconds) {
  if (!(seconds > 0)) return nextKey(-1);
  if (beforeKeyWait_) beforeKeyWait_();
  refresh();
  // Elapsed time is counted modulo a day, so a wait can last just under one.
  const long total =
      seconds * 100 >= kHundredthsPerDay ? kHundredthsPerDay - 1 : std::lround(seconds * 100);
  const long start = clock_.hundredths();
  while (true) {
    // Modulo a day, so a wait that spans midnight ends on time.
    long elapsed =
        ((clock_.hundredths() - start) % kHundredthsPerDay + kHundredthsPerDay) % kHundredthsPerDay;
    if (elapsed >= total) return std::nullopt;
    bool timedOut = false;
    // Read in slices of at most a minute; the clock decides when it is over.
    const long sliceMs = std::min<long>((total - elapsed) * 10, 60000);
    Key k = readKeyRaw(static_cast<int>(sliceMs), timedOut);
    if (timedOut) continue;
    if (k.code != Key::kAltC) return k;
    pauseForAltC();
  }
}

Key Console::waitKeyEcho() {
  Key k = waitKey();
  if (k.isChar())
    screen_.write(screen_.row(), screen_.col(), std::string(1, static_cast<char>(k.ch())));
  return k;
}

void Console::checkBreak() {
  // Looking at the keyboard costs a system call; every few calls is often
  // enough for a key to be answered at once.
  constexpr int kCallsPerLook = 32;
  if (breakCountdown_-- > 0) return;
  breakCountdown_ = kCallsPerLook - 1;
  while (auto k = terminal_.pollKey()) {
    if (k->code == Key::kAltC)
      pauseForAltC();
    else
      typedAhead_.push_back(*k);
  }
}

void Console::flushKeys() {
  typedAhead_.clear();
  terminal_.flushKeys();
}

// --- Light-bar menu ---------------------------------------------------------

void Console::showPrompt(const Prompt& p, Attr attr) {
  screen_.writeAttr(p.row, p.col, p.text, attr);
}

void Console::prompt(int r, int c, std::string_view text) {
  Prompt p{r, c, std::string(text)};
  showPrompt(p, screen_.color().standard());
  // More prompts than the engine keeps are shown but cannot be chosen.
  if (prompts_.size() < kMaxPrompts) prompts_.push_back(std::move(p));
}

int Console::menuTo(int& var) {
  if (prompts_.empty()) return var;
  std::vector<Prompt> prompts = std::move(prompts_);
  prompts_.clear();
  const int count = static_cast<int>(prompts.size());
  const bool cursorWas = screen_.cursorVisible();
  screen_.setCursorVisible(false);

  int current = var >= 1 && var <= count ? var : var == 0 ? 1 : count;
  auto moveTo = [&](int n) {
    showPrompt(prompts[current - 1], screen_.color().standard());
    current = n;
    var = current;
    showPrompt(prompts[current - 1], screen_.color().enhanced());
  };
  var = current;
  showPrompt(prompts[current - 1], screen_.color().enhanced());

  bool running = true;
  while (running) {
    Key k = *nextKey(-1);
    switch (k.code) {
      case Key::kUp:
      case Key::kLeft:
      case Key::kCtrlE:
      case Key::kCtrlS:
        if (current > 1)
          moveTo(current - 1);
        else if (wrapAround)
          moveTo(count);
        break;
      case Key::kDown:
      case Key::kRight:
      case Key::kCtrlX:
      case Key::kCtrlD:
        if (current < count)
          moveTo(current + 1);
        else if (wrapAround)
          moveTo(1);
        break;
      case Key::kHome:
        moveTo(1);
        break;
      case Key::kEnd:
        moveTo(count);
        break;
      case Key::kEnter:
      case Key::kPgUp:
      case Key::kPgDn:
      case Key::kCtrlW:
        running = false;
        break;
      case Key::kEsc:
        var = 0;
        running = false;
        break;
      default:
        if (k.isChar()) {
          const std::uint8_t wanted = upper(k.ch());
          for (int i = 0; i < count; ++i) {
            if (promptLetter(prompts[i].text) == wanted && wanted != 0) {
              moveTo(i + 1);
              running = false;
              break;
            }
          }
        }
        break;
    }
  }
  screen_.setCursor(23, 0);
  screen_.setCursorVisible(cursorWas);
  return var;
}

}  // namespace tavo3
