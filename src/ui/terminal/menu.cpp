// The light-bar menu: start rules, moving keys, wrap-around, ending keys and
// the choice by first letter.
#include "ui/terminal/menu.h"

#include <cstdint>

#include "base/text.h"

namespace tavo3 {

namespace {

// Prompts past this count are drawn by prompt() but not stored, so neither the bar nor a letter
// reaches them.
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

void Menu::show(const Prompt& p, Attr attr) {
  screen_.writeAttr(p.row, p.col, p.text, attr);
}

Menu& Menu::prompt(int r, int c, std::string_view text) {
  Prompt p{r, c, std::string(text)};
  show(p, screen_.color().standard());
  if (prompts_.size() < kMaxPrompts) prompts_.push_back(std::move(p));
  return *this;
}

int Menu::run(int& choice) {
  // Leaves before the cursor is hidden; with no prompts the start rule below would index outside
  // the list.
  if (prompts_.empty()) return choice;
  const int count = static_cast<int>(prompts_.size());
  const bool cursorWas = screen_.cursorVisible();
  screen_.setCursorVisible(false);

  // With 5 prompts, a start of 3 stays 3, 0 becomes 1, and 7 or -1 becomes 5.
  int current = choice >= 1 && choice <= count ? choice : choice == 0 ? 1 : count;
  // The old prompt is repainted while `current` still points at it; changing `current` first would
  // leave two bars on the screen.
  auto moveTo = [&](int n) {
    show(prompts_[current - 1], screen_.color().standard());
    current = n;
    choice = current;
    show(prompts_[current - 1], screen_.color().enhanced());
  };
  choice = current;
  show(prompts_[current - 1], screen_.color().enhanced());

  bool running = true;
  while (running) {
    Key k = *keys_.nextKey(-1);
    switch (k.code) {
      case Key::kUp:
      case Key::kLeft:
      case Key::kCtrlE:
      case Key::kCtrlS:
        if (current > 1)
          moveTo(current - 1);
        else if (wrap_)
          moveTo(count);
        break;
      case Key::kDown:
      case Key::kRight:
      case Key::kCtrlX:
      case Key::kCtrlD:
        if (current < count)
          moveTo(current + 1);
        else if (wrap_)
          moveTo(1);
        break;
      case Key::kHome:
        moveTo(1);
        break;
      case Key::kEnd:
        moveTo(count);
        break;
      // `choice` already equals the bar's position, as moveTo() sets both together, so ending
      // needs no further assignment.
      case Key::kEnter:
      case Key::kPgUp:
      case Key::kPgDn:
      case Key::kCtrlW:
        running = false;
        break;
      case Key::kEsc:
        choice = 0;
        running = false;
        break;
      default:
        if (k.isChar()) {
          const std::uint8_t wanted = upper(k.ch());
          // A letter both moves the bar and ends the menu, without Enter. The search runs from the
          // top, so of two prompts with the same first letter only the upper can be chosen this
          // way.
          for (int i = 0; i < count; ++i) {
            // A blank prompt has letter 0; the second test keeps a character key of code 0 from
            // choosing it.
            if (promptLetter(prompts_[i].text) == wanted && wanted != 0) {
              moveTo(i + 1);
              running = false;
              break;
            }
          }
        }
        break;
    }
  }
  // The prompts go but `wrap_` stays, so the same object can be filled and run again.
  prompts_.clear();
  screen_.setCursor(23, 0);
  screen_.setCursorVisible(cursorWas);
  return choice;
}

}  // namespace tavo3
