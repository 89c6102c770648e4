// runProgram: the program's entry procedure and outermost loop. It owns the main
// menu's bar position choice; everything else it hands to the procedures of the
// other subsystems, which return to the menu. Only ENDE saves the system data.
#include "app/shell/tavo3.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/context/app.h"
#include "app/context/table_setup.h"
#include "app/folders/folders.h"
#include "app/organisation/organisation.h"
#include "app/reports/report_menu.h"
#include "app/shell/journal_check.h"
#include "app/shell/splash.h"
#include "app/shell/system_data_notice.h"
#include "base/cp437.h"
#include "books/booking_table.h"
#include "books/system_data.h"
#include "journal/cash_balance.h"
#include "storage/file_io.h"
#include "ui/terminal/console.h"
#include "ui/terminal/menu.h"
#include "ui/widgets/colors.h"
#include "ui/widgets/frames.h"

namespace tavo3 {

namespace {

constexpr int kEnde = 5;

constexpr const char* kMemUnreadable =
    "DAT.MEM ist nicht lesbar und bleibt unverändert; die Systemdaten wurden nicht gespeichert.";
constexpr const char* kHeldElsewhere =
    "EA.DBF wird gerade von einem anderen tavo3 benutzt; dieses tavo3 endet ohne Änderungen.";
constexpr const char* kMemNotWritten =
    "DAT.MEM konnte nicht geschrieben werden; die Systemdaten wurden nicht gespeichert.";
constexpr const char* kMemKept =
    "DAT.MEM enthält etwas, das tavo3 nicht versteht, und bleibt darum unverändert; die "
    "Systemdaten wurden nicht gespeichert.";
constexpr const char* kMemNotKept =
    "Die alte DAT.MEM konnte nicht aufbewahrt werden und bleibt unverändert; die Systemdaten "
    "wurden nicht gespeichert.";

// The opening balances of the cash registers. One that cannot be read ends
// the program before anything is written: balances shown without it would be
// wrong, and a new one written over it would lose it.
void loadOpeningBalancesOrEnd(App& app) {
  if (!app.balances) return;
  const OpeningBalancesLoad load = loadOpeningBalances(findFileNoCase(kOpeningBalancesName));
  if (load.found && !load.read)
    throw ProgramEnd{1, cp437::lit(std::string(kOpeningBalancesName) + " " + load.why +
                                   " und bleibt unverändert; tavo3 endet ohne Änderungen.")};
  for (int r = kCashRegisters.first; r <= kCashRegisters.last; ++r)
    app.balances->setOpening(r, load.balances[static_cast<std::size_t>(r - kCashRegisters.first)]);
}

// What ENDE may do with the DAT.MEM found at start.
enum class MemFate { Replace, KeepCopyThenReplace, LeaveUnreadable, LeaveNotUnderstood };

// DAT.MEM is rewritten on every ENDE, changed or not, under the name it has;
// a file not understood only after the user agreed and its bytes are kept
// beside it.
// Returns the line for stderr after the program ends (empty: none); throws
// ProgramEnd when the system data could not be saved.
std::string saveAtEnde(Console& con, Ledger& ledger, const SystemData& sys, MemFate fate,
                       const SystemData& loaded) {
  const std::string path = findFileNoCase("DAT.MEM");
  std::string farewell;
  const char* failure = nullptr;
  if (fate == MemFate::LeaveUnreadable) {
    failure = kMemUnreadable;
  } else if (fate == MemFate::LeaveNotUnderstood) {
    failure = kMemKept;
  } else if (fate == MemFate::KeepCopyThenReplace) {
    if (auto kept = keepCopyOf(path, io::realFileSystem()))
      farewell = cp437::lit("Die bisherige DAT.MEM ist als ") + *kept + " aufbewahrt.";
    else
      failure = kMemNotKept;
  }
  std::function<bool()> save;
  if (!failure) save = [&] { return saveSystemData(con.environment(), sys, path); };
  // The run ends in good order either way.
  if (!ledger.endRun(loaded, sys, save) && !failure) failure = kMemNotWritten;
  con.clearScreen();
  con.refresh();
  // The open-error path passes over the file; the user still learns that
  // this run's organisation data and deletion count are not kept.
  if (failure) throw ProgramEnd{1, cp437::lit(failure)};
  return farewell;
}

// The first run has no organisation data: defaults, a notice, and the bar
// starts on "Organisationsdaten".
void firstRunDefaults(Console& con, SystemData& sys, int& map) {
  sys = SystemData{};  // the declared first-run values, kept in one place
  con.say(15, 50, "Legen Sie Systemdaten fest!");
  con.inkey(3);
  con.say(15, 50, std::string(27, ' '));
  map = 4;
}

// Below the splash logo: an outside change of EA.DBF and a damaged journal
// are told, and wait for a key.
void showJournalNotices(Console& con, const journal::StartReport& report) {
  std::vector<std::string> lines;
  if (report.outsideChanges == 1)
    lines.push_back("Achtung: 1 Buchung wurde außerhalb des Programms geändert.");
  else if (report.outsideChanges > 1)
    lines.push_back("Achtung: " + std::to_string(report.outsideChanges) +
                    " Buchungen wurden außerhalb des Programms geändert.");
  if (report.outsideChanges > 0)
    lines.push_back("Das Änderungsprotokoll EAPROT.LOG hält die Änderungen fest.");
  if (report.damagedFile) {
    lines.push_back("Das Änderungsprotokoll war beschädigt und bleibt als " + *report.damagedFile);
    lines.push_back("unverändert erhalten; ein neues EAPROT.LOG setzt es fort.");
  }
  if (report.keptTail)
    lines.push_back(std::string(report.keptBooking
                                    ? "EA.DBF: nicht gezählte Buchung gesichert als "
                                    : "EA.DBF: nicht gezählte Daten gesichert als ") +
                    std::filesystem::path(*report.keptTail).filename().string());
  if (lines.empty()) return;
  // From row 19 on, higher when there are more lines than fit above the last.
  const int first = std::min(19, 23 - static_cast<int>(lines.size()));
  int row = first;
  for (const std::string& line : lines)
    con.say(row++, 7, cp437::lit(line));
  con.say(23, 7, "Weiter mit einer Taste.");
  con.inkey(0);
  for (int r = first; r <= 23; ++r)
    con.say(r, 0, std::string(80, ' '));
}

Menu drawMainMenu(App& app) {
  Console& con = app.con;
  drawBox(con, 4, 7, 23, 77, BoxFill::Blank, BoxFrame::Double);
  drawFolderPanel(con);
  drawWorkPanel(con);
  con.say(10, 15, "B E L E G -");
  con.say(12, 19, "O R D N E R");
  con.say(5, 48, "Diese Seite des Bildschirms");
  con.say(6, 48, "ist Ihr Arbeitsbereich!");
  con.say(9, 49, cp437::lit("Wählen Sie einen Bereich:"));
  con.frame(11, 52, 17, 74);
  // Wrapping, and no message row: the prompts carry none.
  Menu menu(con.keys(), con.screen());
  menu.wrap()
      .prompt(12, 53, "      Einnahmen      ")
      .prompt(13, 53, "      Ausgaben       ")
      .prompt(14, 53, "      Berichte       ")
      .prompt(15, 53, " Organisationsdaten  ")
      .prompt(16, 53, "        ENDE         ");
  return menu;
}

}  // namespace

std::string runProgram(App& app) {
  Console& con = app.con;
  ProcScope scope(con, "TAVO3");
  ColorRoles& roles = app.colors;

  // 1. A clean screen (no fields can be left over: each form is its own).
  con.where().line = startup::kClearScreen;
  con.clearScreen();

  // 2. Program-wide options. Date display dd.mm.yy, prefix comparison,
  // confirm, no scoreboard and hidden deleted records are how the engine
  // always works; the cursor is set here, and every menu asks for
  // wrap-around itself.
  con.cursorOn(false);

  // 3. Colour roles.
  initColourRoles(con, roles);
  useFieldColours(con, roles);

  // 4. The system data starts from its declared defaults; loading assigns it.
  app.sys = SystemData{};
  int choice = 1;
  const std::string splashColour = con.getColor();

  // 5. Splash screen.
  con.where().line = startup::kSplash;
  drawSplash(con);
  useBrightColours(con, roles);
  con.say(24, 9, std::string("VERSION ") + kVersion);
  con.inkey(0);
  con.setColor(splashColour);

  // 6. System data, or the first-run defaults.
  const std::string memFile = findFileNoCase("dat.mem");
  // A DAT.MEM that exists but cannot be read is passed over at start; ENDE
  // must then not replace it with the defaults this run started from. One
  // not wholly understood is said so now, before any work, and replaced only
  // with the user's yes.
  MemFate memFate = MemFate::Replace;
  con.where().line = startup::kSystemData;
  if (std::filesystem::exists(memFile)) {
    const SystemDataLoad load = loadSystemData(con.environment(), app.sys, memFile);
    if (!load.read) {
      memFate = MemFate::LeaveUnreadable;
    } else if (!load.doubts.empty()) {
      const std::string kept = keptCopyName(memFile, io::realFileSystem());
      memFate = askToReplaceSystemData(con, roles, app.tone, load.doubts, kept)
                    ? MemFate::KeepCopyThenReplace
                    : MemFate::LeaveNotUnderstood;
    }
  } else {
    firstRunDefaults(con, app.sys, choice);
  }

  loadOpeningBalancesOrEnd(app);

  // 7.-9. The booking table and its index, created when missing, opened.
  con.where().line = startup::kCreateTable;
  // The cash sums come from the same pass that reads the table.
  CashGathering cashSums;
  openBookingTable(app, app.balances ? &cashSums : nullptr);
  // Added at once, so the pieces' sums are given back before a takeover
  // needs its memory; the start changes no record.
  if (app.balances && app.table.sawAllRecords()) cashSums.addTo(*app.balances);
  // Another tavo3 works on this directory: going on without the table would
  // only end at the first folder, and an ENDE here would overwrite the other
  // run's DAT.MEM. Nothing has been written yet.
  if (app.table.heldElsewhere()) throw ProgramEnd{1, cp437::lit(kHeldElsewhere)};
  // The journal explains the table found and records the start; what it
  // found outside the program is told below the splash.
  const SystemData loaded = app.sys;
  // The whole chain of the journal as found is checked once the main frame
  // stands; the start looks only at its last line.
  JournalCheck journalCheck(findFileNoCase(journal::kJournalName));
  // A table the open-error path passed over cannot change, so there is
  // nothing to record (and the directory may not even be writable).
  // Taking big books over into a new journal takes a while; the
  // reorganisation notice stands meanwhile, and the main frame covers it.
  if (const auto report = app.ledger.start([&con] { showReorganisationNotice(con); },
                                           memFate == MemFate::Replace ? &loaded : nullptr)) {
    showJournalNotices(con, *report);
    // A journal kept aside as damaged has been told of already.
    if (report->damagedFile) journalCheck.forget();
  }

  if (app.balances && !app.table.sawAllRecords()) app.balances->addTable(app.table);

  // 10. The main frame; the version line on row 24 stays below it.
  useBrightColours(con, roles);
  drawMainFrame(con);
  useHelpColours(con, roles);

  journalCheck.begin();
  const JournalCheckNotice journalNotice(con, journalCheck);

  for (;;) {
    con.where().line = startup::kMainMenu;
    drawMainMenu(app).run(choice);
    switch (choice) {
      case 1:
        incomeFolder(app);
        break;
      case 2:
        expenseFolder(app);
        break;
      case 3:
        reportMenu(app);
        break;
      case 4:
        organisationMenu(app);
        break;
      case kEnde:
        con.where().line = startup::kEnde;
        return saveAtEnde(con, app.ledger, app.sys, memFate, loaded);
      default:  // Esc: the menu again, the bar on the first prompt
        break;
    }
  }
}

}  // namespace tavo3
