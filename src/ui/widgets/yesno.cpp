// The yes/no box. It must leave nothing behind: the region under it, the
// colour setting and the report device come back as they were.
#include "ui/widgets/yesno.h"

#include <string>

#include "ui/terminal/console.h"
#include "ui/terminal/menu.h"
#include "ui/widgets/colors.h"
#include "ui/widgets/frames.h"
#include "ui/widgets/sound.h"

namespace tavo3 {

namespace {

// The question is drawn on the screen even in the middle of a printed report
// (the printer may be the very thing that failed); the device comes back on
// every way out.
class OnScreen {
 public:
  explicit OnScreen(Console& con) : con_(con), printer_(con.device().isPrinter()) {
    con_.device().toScreen();
  }
  ~OnScreen() {
    if (printer_) con_.device().toPrinter();
  }
  OnScreen(const OnScreen&) = delete;
  OnScreen& operator=(const OnScreen&) = delete;

 private:
  Console& con_;
  bool printer_;
};

}  // namespace

bool askYesNo(Console& con, const ColorRoles& roles, ToneDevice& tone, std::string_view message,
              std::optional<bool> yesFirst) {
  OnScreen device(con);
  int choice = (!yesFirst || *yesFirst) ? 1 : 2;
  const std::string savedColour = con.getColor();
  con.flushKeys();

  const std::string question = std::string(message) + " ?         ";
  const int width = static_cast<int>(question.size());
  const int left = (80 - width) / 2 - 2;
  const int right = left + width + 3;
  const ScreenImage savedRegion = con.screen().saveRegion(22, left, 24, right);

  playSignal(tone, 3);
  drawFramedBox(con, roles, 22, left, 24, right, "", "");
  useMessageColours(con, roles);
  con.say(23, left + 2, question);
  Menu(con.keys(), con.screen())
      .wrap()
      .prompt(23, left + width - 6, "JA")
      .prompt(23, left + width - 3, "NEIN")
      .run(choice);

  con.screen().restore(savedRegion);
  con.setColor(savedColour);
  con.refresh();
  return choice == 1;
}

}  // namespace tavo3
