// The working state of one call of a booking folder, and the small table of
// what tells the income folder from the expense folder. The state lives as
// long as the call; new entry, change and the chooser work on it by
// reference. Nothing here touches the screen or the table.
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"
#include "base/number.h"
#include "base/text.h"
#include "ui/widgets/frames.h"

namespace tavo3 {

struct FolderState {
  int source = 0;         // source code 1..8 of the chosen register or account
  std::string shownName;  // its name (code page 437)
  int command = 0;        // last command chosen; places the command bar
  Date searchDate;        // date asked for by the date search
  std::string deleteAnswer = "?";
  std::string againAnswer = "?";
  // Inputs of a new booking.
  Date newDate;
  std::string newText;
  Number newGross = Number::integer(0);
  Number newRateSelector = Number::integer(1);
};

// Everything in which incomeFolder and expenseFolder differ. Texts are UTF-8 source literals,
// converted to code page 437 where they are written.
struct FolderKind {
  std::string_view proc;         // procedure name for error lines
  Panel panel;                   // the label of the folder panel
  std::string_view title;        // at (10,15)
  std::string_view instruction;  // second instruction line at (6,48)
  bool expense;                  // filter BRUTTO < 0, sign rule, hints
  int direction;                 // handed to the chooser: 1 income, 2 expense
  std::string_view rateLabel;    // label of the selector input in a new entry
  int rateCol;                   // column of that input
  std::string_view closing;      // closing question at (12,48)
};

const FolderKind& incomeKind();
const FolderKind& expenseKind();

}  // namespace tavo3
