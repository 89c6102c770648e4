#include "app/reports/report_menu.h"

#include <string_view>

#include "app/context/app.h"
#include "app/reports/report_device.h"
#include "base/cp437.h"
#include "books/booking.h"
#include "ui/terminal/form.h"
#include "ui/terminal/menu.h"
#include "ui/widgets/frames.h"

namespace tavo3 {

namespace {

// Location numbers in error lines, counted within the report menu (BER).
constexpr int kRegisterFilterLine = 1, kAccountFilterLine = 2, kAllBookingsLine = 3;
constexpr int kHeadingSourceLine = 4, kEjectLine = 5;

using cp437::lit;

constexpr std::string_view kOverall = "GESAMTÜBERSICHT";

// The report kind menu's prompts, by number.
enum class ReportKind { CashRegister = 1, Account = 2, Overall = 3, Back = 4 };

void drawDiagram(Console& con) {
  static constexpr std::string_view kRows[] = {
      "              ┌──────────────────┐",
      "            ┌─┤KASSENBERICHT     ├─┐",
      "┌──────────┐│ └──────────────────┘ │ ┌──────────────┐    ┌──────────┐",
      "│          ├┘ ┌──────────────────┐ │ │von:          │    │DRUCKER   │",
      "│ BERICHTE ├──┤KONTENBERICHT     ├─┼─┤              ├────┼──────────┤",
      "│          ├┐ └──────────────────┘ │ │bis:          │    │BILDSCHIRM│",
      "└────┬─────┘│ ┌──────────────────┐ │ └──────────────┘    └──────────┘",
      "     │      └─┤GESAMTABRECHNUNG  ├─┘",
      " ┌───┴────┐   └──────────────────┘",
      " │ ZURÜCK │",
      " └────────┘",
  };
  int row = 9;
  for (std::string_view text : kRows)
    con.say(row++, 8, lit(text));
}

// Only the bookings of one source (QUELLE 1..8), from its first booking.
void filterSource(BookingTable& table, int source) {
  // Read by field number: the filter runs for every record a positioning
  // tests. A table without the field takes the undefined-name path there.
  const int field = BookingRecord(table).fieldNumber(BookingField::Source);
  table.setFilter(
      [source, field](const BookingTable& t) {
        return (field >= 0 ? t.numberAt(field) : t.number(fieldName(BookingField::Source)))
                   .value() == source;
      },
      FilterScope{[source] { return static_cast<double>(source); }});
  table.goTop();
}

// false when there is no cash register: the cycle starts again.
bool chooseCashRegister(App& app, ReportMenuState& s) {
  Console& con = app.con;
  s.savedScreen = con.screen().save();
  drawWorkPanel(con);
  bool anyRegister = false;
  for (int q = kCashRegisters.first; q <= kCashRegisters.last; ++q)
    anyRegister = anyRegister || !app.sys.sourceName(q).empty();
  if (!anyRegister) {
    con.say(9, 47, "Sie HABEN keine Kasse!");
    con.say(10, 47, lit("Zurück mit Tastendruck"));
    con.waitKey();
    con.screen().restore(s.savedScreen);
    return false;
  }
  con.say(9, 47, lit("Wählen Sie eine Kasse:"));
  // Fixed labels; registers are named from 1 up, so the prompt number is
  // the register number.
  Menu menu(con.keys(), con.screen());
  menu.wrap().prompt(11, 49, "KASSE 1");
  if (!app.sys.sourceName(2).empty()) menu.prompt(12, 49, "KASSE 2");
  if (!app.sys.sourceName(3).empty()) menu.prompt(13, 47, "KASSE 3");
  s.source = 1;
  menu.run(s.source);
  con.where().line = kRegisterFilterLine;
  if (kCashRegisters.contains(s.source))
    filterSource(app.table, s.source);
  else
    s.heading = lit(kOverall);  // Esc: the report covers all bookings
  con.screen().restore(s.savedScreen);
  return true;
}

void chooseAccount(App& app, ReportMenuState& s) {
  Console& con = app.con;
  s.savedScreen = con.screen().save();
  drawWorkPanel(con);
  con.say(9, 47, lit("Wählen Sie ein Konto:"));
  struct Place {
    int row, col;
  };
  static constexpr Place kPlaces[5] = {{11, 49}, {12, 49}, {13, 47}, {14, 47}, {15, 47}};
  Menu menu(con.keys(), con.screen());
  menu.wrap();
  for (int k = 0; k < 5; ++k) {
    const std::string& name = app.sys.sourceName(4 + k);
    if (!name.empty()) menu.prompt(kPlaces[k].row, kPlaces[k].col, name);
  }
  s.source = 1;
  // With no account named there is nothing to choose: the report is made
  // for account 1.
  menu.run(s.source);
  con.where().line = kAccountFilterLine;
  if (s.source >= 1 && s.source <= 5)
    filterSource(app.table, s.source + 3);
  else
    s.heading = lit(kOverall);  // Esc: the report covers all bookings
  con.screen().restore(s.savedScreen);
}

// One report cycle. false when ZURÜCK was chosen.
bool reportCycle(App& app, ReportMenuState& s) {
  Console& con = app.con;
  BookingTable& table = app.table;

  con.where().line = kAllBookingsLine;
  table.clearFilter();
  s.device = 1;
  s.source = 1;
  s.heading.assign(1, ' ');
  drawDiagram(con);

  Menu(con.keys(), con.screen())
      .wrap()
      .prompt(10, 23, "KASSENBERICHT    ")
      .prompt(13, 23, "KONTENBERICHT    ")
      .prompt(16, 23, "GESAMTABRECHNUNG ")
      .prompt(18, 11, lit("ZURÜCK"))
      .run(s.kind);
  switch (static_cast<ReportKind>(s.kind)) {
    case ReportKind::CashRegister:
      if (!chooseCashRegister(app, s)) return true;
      break;
    case ReportKind::Account:
      chooseAccount(app, s);
      break;
    case ReportKind::Overall:
      s.heading = lit(kOverall);
      break;
    case ReportKind::Back:
      return false;
    default:  // Esc: all bookings, no source chosen, headed as such
      s.heading = lit(kOverall);
      break;
  }

  con.cursorOn(true);
  Form(con.keys(), con.screen()).date(12, 51, s.from).date(14, 51, s.to).edit();
  con.cursorOn(false);
  if (s.from > s.to) {
    con.say(9, 50, lit("Blödsinn, diese Daten!"));
    con.inkey(5);
    con.say(9, 50, std::string(22, ' '));
    return true;
  }

  Menu(con.keys(), con.screen())
      .wrap()
      .prompt(12, 66, "DRUCKER   ")
      .prompt(14, 66, "BILDSCHIRM")
      .run(s.device);
  // Esc: no device, no report; the next cycle begins.
  if (s.device != static_cast<int>(ReportDevice::Printer) &&
      s.device != static_cast<int>(ReportDevice::Screen))
    return true;

  s.savedScreen = con.screen().save();
  drawBox(con, 6, 15, 8, 65, BoxFill::Blank, BoxFrame::Double);
  con.say(7, 16, "Liste mit allen internen Bewegungen oder Umsatz ?");
  Menu(con.keys(), con.screen())
      .wrap()
      .prompt(7, 32, "internen Bewegungen")
      .prompt(7, 57, "Umsatz")
      .run(s.listing);
  con.screen().restore(s.savedScreen);

  if (s.heading != lit(kOverall)) {
    con.where().line = kHeadingSourceLine;
    const double source = BookingRecord(table).source();
    for (int q = kSources.first; q <= kSources.last; ++q) {
      if (source == q) s.heading = app.sys.sourceName(q);
    }
  }

  s.savedScreen = con.screen().save();
  drawBox(con, 6, 15, 8, 70, BoxFill::Blank, BoxFrame::Double);
  con.say(7, 16, "Liste mit allen Gesamtsummen oder nur Buchungsposten ?");
  Menu(con.keys(), con.screen())
      .wrap()
      .prompt(7, 32, "Gesamtsummen")
      .prompt(7, 54, "Buchungsposten")
      .run(s.totals);

  const auto device = static_cast<ReportDevice>(s.device);
  if (!writeReport(app, s.sums, s.from, s.heading, static_cast<Listing>(s.listing), device, s.to,
                   static_cast<Totals>(s.totals))) {
    // Given up in the printer readiness wait: a new cycle, as after Esc in
    // the device menu.
    abandonPrinterReport(con);
    con.screen().restore(s.savedScreen);
    return true;
  }

  if (device == ReportDevice::Printer) {
    con.where().line = kEjectLine;
    con.device().eject();
    endPrinterReport(con);
    con.device().toScreen();
  }
  con.newLine("Weiter mit Taste ...");
  con.waitKey();
  con.screen().restore(s.savedScreen);
  return true;
}

}  // namespace

void reportMenu(App& app) {
  ProcScope scope(app.con, "BER");
  ReportMenuState s;
  s.from = app.con.today().plusDays(-30);
  s.to = app.con.today();
  s.listing = 1;
  s.heading.assign(1, ' ');
  s.kind = 1;
  drawBox(app.con, 4, 7, 23, 77, BoxFill::Blank, BoxFrame::Double);
  while (reportCycle(app, s)) {
  }
}

}  // namespace tavo3
