// The organisation dialogs: the organisation menu and the dialogs for the cash
// registers (cashRegisterDialog), the accounts (accountDialog), the VAT rates (vatRateDialog)
// and the cash balance of a register (cashBalanceDialog, cash_dialog.cpp).
// They change the system data in place, and DAT.MEM is written at ENDE; only the cash dialog
// writes at once (its opening balances, its count and booking). They keep the colour setting the
// main menu left.
#include "app/organisation/organisation.h"

#include <string>

#include "app/context/app.h"
#include "base/cp437.h"
#include "ui/terminal/form.h"
#include "ui/terminal/menu.h"
#include "ui/widgets/frames.h"

namespace tavo3 {

namespace {

constexpr int kAccountCount = kAccounts.size();
constexpr int kAccountNameLength = 20;

constexpr int kRegisterCount = kCashRegisters.size();

// Location numbers in error lines, counted within each procedure: SYS the
// menu drawn and chosen; SYS1 and SYS2 the count (askCount), SYS2 then the
// names; SYS3 the table's filter, then the rates.
constexpr int kMenuDrawnLine = 1, kMenuChoiceLine = 2;
constexpr int kCountLine = 1, kAccountNameLine = 2;
constexpr int kFilterLine = 1, kRatesLine = 2;

// How many of the `count` sources from `first` on are in use: the number of
// the highest one with a name, 1 when none has one.
int inUse(const SystemData& sys, int first, int count) {
  for (int i = count; i > 1; --i)
    if (!sys.sourceName(first + i - 1).empty()) return i;
  return 1;
}

// The count dialog shared by cashRegisterDialog and accountDialog: the title, the four lines of
// text and count at (14, 17) with mask "9" and the range 1..max. count starts
// at the number in use, so Enter or Esc keeps every name. The cursor option
// is left as it is.
int askCount(App& app, std::string_view title, std::string_view line1, std::string_view line2,
             int max, int current) {
  Console& con = app.con;
  Number count = Number::integer(current);
  drawFolderPanel(con);
  con.say(7, 14, cp437::lit(title));
  con.say(10, 11, cp437::lit(line1));
  con.say(11, 11, cp437::lit(line2));
  con.say(13, 11, cp437::lit("Geben Sie die Anzahl"));
  con.say(14, 11, cp437::lit("ein: "));
  con.where().line = kCountLine;
  // A refused count left with Esc goes back to the number in use.
  Form(con.keys(), con.screen())
      .number(14, 17, count, "9", FieldRange(1, max))
      .edit(RefusedOnEsc::Restore);
  // Anything else that is no whole number in the range changes nothing.
  double v = count.value();
  int n = static_cast<int>(v);
  return n == v ? n : -1;
}

}  // namespace

void organisationMenu(App& app) {
  Console& con = app.con;
  ProcScope scope(con, "SYS");
  int choice = 1;
  for (;;) {
    con.where().line = kMenuDrawnLine;
    drawBox(con, 4, 7, 23, 77, BoxFill::Blank, BoxFrame::Double);
    drawFolderPanel(con);
    drawWorkPanel(con);
    con.say(10, 15, "S Y S T E M -");
    con.say(12, 19, "D A T E N");
    con.say(9, 49, "Tragen Sie hier Ihre");
    con.say(10, 49, "betriebliche Organi-");
    con.say(11, 49, "sation ein:");
    con.frame(12, 59, 18, 70);
    Menu menu(con.keys(), con.screen());
    menu.wrap()
        .prompt(13, 60, "  Kassen  ")
        .prompt(14, 60, "  Konten  ")
        .prompt(15, 60, cp437::lit("MWST-Sätze"))
        .prompt(16, 60, " Bestand  ")
        .prompt(17, 60, cp437::lit("  ZURÜCK  "));
    con.where().line = kMenuChoiceLine;
    menu.run(choice);
    switch (choice) {
      case 1:
        cashRegisterDialog(app);
        break;
      case 2:
        accountDialog(app);
        break;
      case 3:
        vatRateDialog(app);
        break;
      case 4:
        cashBalanceDialog(app);
        break;
      case 5:
        return;
      default:
        break;  // Esc does not leave organisationMenu
    }
  }
}

void cashRegisterDialog(App& app) {
  ProcScope scope(app.con, "SYS1");
  int n = askCount(app, "KASSEN", "Sie können bis zu 3", "Kassen verwalten.", kRegisterCount,
                   inUse(app.sys, 1, kRegisterCount));
  // The register names are fixed; only their number is chosen.
  if (n < 1 || n > kRegisterCount) return;
  app.sys.sourceName(1) = "Kasse 1";
  app.sys.sourceName(2) = n >= 2 ? "Kasse 2" : "";
  app.sys.sourceName(3) = n >= 3 ? "Kasse 3" : "";
}

void accountDialog(App& app) {
  Console& con = app.con;
  ProcScope scope(con, "SYS2");
  int n = askCount(app, "KONTEN", "Sie können bis zu 5", "Konten verwalten.", kAccountCount,
                   inUse(app.sys, kRegisterCount + 1, kAccountCount));
  if (n < 1 || n > kAccountCount) return;
  const std::string mask(kAccountNameLength, '!');
  for (int i = 1; i <= n; ++i) {
    std::string& name = app.sys.sourceName(kRegisterCount + i);
    if (name.empty()) name = std::string(kAccountNameLength, ' ');
    con.say(17, 11, "Bezeichnung Konto " + std::to_string(i) + " :");
    con.where().line = kAccountNameLine;
    Form(con.keys(), con.screen()).text(19, 12, name, mask).edit();
  }
  for (int i = n + 1; i <= kAccountCount; ++i)
    app.sys.sourceName(kRegisterCount + i).clear();
}

void vatRateDialog(App& app) {
  Console& con = app.con;
  ProcScope scope(con, "SYS3");
  drawFolderPanel(con);
  con.where().line = kFilterLine;
  if (app.table.isOpen()) app.table.clearFilter();
  con.cursorOn(true);
  con.say(7, 14, "MEHRWERTSTEUER");
  con.say(10, 11, "Legen Sie drei MWST");
  con.say(11, 11, cp437::lit("Sätze fest:      "));
  Form rates(con.keys(), con.screen());
  con.say(13, 11, "MWST-SATZ 1: ");
  rates.number(13, 25, app.sys.rates[0], "99.9");
  con.say(14, 11, "MWST-SATZ 2: ");
  rates.number(14, 25, app.sys.rates[1], "99.9");
  con.say(15, 11, "MWST-SATZ 3: ");
  rates.number(15, 25, app.sys.rates[2], "99.9");
  con.where().line = kRatesLine;
  const SystemData before = app.sys;
  rates.edit();
  con.cursorOn(false);
  app.ledger.systemDataChanged(before, app.sys);
}

}  // namespace tavo3
