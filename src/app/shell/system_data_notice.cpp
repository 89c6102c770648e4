// The DAT.MEM notice: the user learns at once, before any work, that ENDE
// would otherwise replace a file the program did not wholly understand.
#include "app/shell/system_data_notice.h"

#include "base/cp437.h"
#include "ui/terminal/console.h"
#include "ui/widgets/yesno.h"

namespace tavo3 {

namespace {

constexpr int kTop = 18, kCol = 9, kWidth = 80 - kCol;
constexpr std::size_t kDoubtRows = 2;

void line(Console& con, int row, std::string text) {
  text.resize(kWidth, ' ');
  con.say(row, kCol, text);
}

}  // namespace

bool askToReplaceSystemData(Console& con, const ColorRoles& roles, ToneDevice& tone,
                            const std::vector<std::string>& doubts, const std::string& keptName) {
  using cp437::lit;
  line(con, kTop, lit("DAT.MEM enthält etwas, das tavo3 nicht versteht:"));
  for (std::size_t i = 0; i < kDoubtRows; ++i) {
    std::string text;
    if (i < doubts.size()) text = doubts[i];
    // No room for all: the last row says how many more there are.
    if (i + 1 == kDoubtRows && doubts.size() > kDoubtRows)
      text = lit("... und ") + std::to_string(doubts.size() - i) + lit(" weitere Stellen.");
    line(con, kTop + 1 + static_cast<int>(i), text);
  }
  line(con, kTop + 3, lit("Bei JA hebt ENDE die alte Datei als ") + keptName + " auf.");
  const bool yes =
      askYesNo(con, roles, tone, lit("Darf ENDE DAT.MEM durch das Verstandene ersetzen"), false);
  for (int r = kTop; r <= kTop + 3; ++r)
    line(con, r, "");
  return yes;
}

}  // namespace tavo3
