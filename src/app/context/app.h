// App: the context of one run. The procedures (incomeFolder, reportMenu,
// organisationMenu ...) take it as their only extra parameter. The tone
// device is the run's one device for beeps, chosen at start.
#pragma once

#include "books/system_data.h"
#include "journal/cash_balance.h"
#include "ledger/ledger.h"
#include "storage/table.h"
#include "ui/devices/tone.h"
#include "ui/terminal/console.h"
#include "ui/widgets/colors.h"

namespace tavo3 {

struct App {
  Console& con;
  BookingTable& table;  // read by the screens; every change goes through the ledger
  SystemData& sys;
  ColorRoles& colors;
  ToneDevice& tone;
  // The door for every change of the books; without a change journal in
  // screen tests.
  Ledger ledger{table};
  // What the cash registers should hold; none in screen tests that do not
  // look at it.
  CashBalances* balances = nullptr;
};

}  // namespace tavo3
