// Menu: one light-bar menu, a value that lives for one call. Each prompt is
// shown as it is added; run() moves the bar over them until a choice.
//   int source = Menu(keys, screen).wrap().prompt(11, 49, a).prompt(12, 49, b).run(source);
// Nothing of it outlives the call: the next menu starts with no prompts and
// without wrap-around.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/terminal/keyboard.h"
#include "ui/terminal/screen.h"

namespace tavo3 {

class Menu {
 public:
  Menu(Keyboard& keys, Screen& screen) : keys_(keys), screen_(screen) {}

  // The bar runs from the last prompt to the first and back.
  Menu& wrap(bool on = true) {
    wrap_ = on;
    return *this;
  }
  // Shows the prompt at once in the standard colour (code page 437). More
  // prompts than a menu keeps are shown but cannot be chosen.
  Menu& prompt(int r, int c, std::string_view text);

  // `choice` places the bar at the start and follows it while the menu runs;
  // at the end it holds the choice (0 after Esc), which is also returned.
  // Without prompts it is left as it is. The cursor stands at (23, 0), its
  // visibility as before.
  int run(int& choice);
  // The same from a start position, for a choice nobody keeps.
  int run(int&& start) { return run(start); }

 private:
  struct Prompt {
    int row = 0, col = 0;
    std::string text;
  };
  void show(const Prompt& p, Attr attr);

  Keyboard& keys_;
  Screen& screen_;
  bool wrap_ = false;
  std::vector<Prompt> prompts_;
};

}  // namespace tavo3
