// The yes/no box. It must leave nothing behind: the region under it, the
// colour setting and the report device come back as they were.
#include "toolkit/yesno.h"

#include <string>

#include "engine/terminal/console.h"
#include "engine/terminal/menu.h"
#include "toolkit/colors.h"
#include "toolkit/frames.h"
#include "toolkit/sound.h"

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

bool askYesNo(Console& con, const ColorRoles& roles, ToneDevice& tone, std::string_view mldg,
              std::optional<bool> blg) {
  OnScreen device(con);
  int WAHL = (!blg || *blg) ? 1 : 2;
  const std::string COL = con.getColor();
  con.flushKeys();

  const std::string question = std::string(mldg) + " ?         ";
  const int LG = static_cast<int>(question.size());
  const int LI = (80 - LG) / 2 - 2;
  const int RE = LI + LG + 3;
  const ScreenImage BUFF = con.screen().saveRegion(22, LI, 24, RE);

  playSignal(tone, 3);
  drawFramedBox(con, roles, 22, LI, 24, RE, "", "");
  useMessageColours(con, roles);
  con.say(23, LI + 2, question);
  Menu(con.keys(), con.screen())
      .wrap()
      .prompt(23, LI + LG - 6, "JA")
      .prompt(23, LI + LG - 3, "NEIN")
      .run(WAHL);

  con.screen().restore(BUFF);
  con.setColor(COL);
  con.refresh();
  return WAHL == 1;
}

}  // namespace tavo3
