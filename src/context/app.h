// App: the context of one run. The procedures (incomeFolder, reportMenu,
// organisationMenu ...) take it as their only extra parameter. The tone
// device is the run's one device for beeps, chosen at start.
#pragma once

#include "books/system_data.h"
#include "data/cash_balance.h"
#include "data/journal.h"
#include "engine/devices/tone.h"
#include "engine/storage/table.h"
#include "engine/terminal/console.h"
#include "toolkit/colors.h"

namespace tavo3 {

struct App {
  Console& con;
  Table& table;
  SystemData& sys;
  ColorRoles& colors;
  ToneDevice& tone;
  // The change journal of the run; none in screen tests.
  journal::Journal* journal = nullptr;
  // What the cash registers should hold; none in screen tests that do not
  // look at it.
  CashBalances* balances = nullptr;
};

}  // namespace tavo3
