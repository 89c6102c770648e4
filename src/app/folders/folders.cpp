// The income and expense folders: one implementation over the small table of
// their differences. The working state belongs to the call; the filter reads
// the call's source at the moment each record is tested.
#include "app/folders/folders.h"

#include <exception>
#include <string>

#include "app/context/app.h"
#include "app/context/table_setup.h"
#include "app/folders/booking_entry.h"
#include "app/folders/folder_state.h"
#include "base/cp437.h"
#include "books/amounts.h"
#include "books/booking.h"
#include "books/booking_table.h"
#include "storage/table.h"
#include "ui/terminal/console.h"
#include "ui/terminal/form.h"
#include "ui/terminal/menu.h"
#include "ui/widgets/colors.h"
#include "ui/widgets/frames.h"

namespace tavo3 {

const FolderKind& incomeKind() {
  static const FolderKind kind{
      "EIN", Panel::Income,  "EINNAHMEN", "um EINGÄNGE zu verbuchen:", false,
      1,     "Steuersatz: ", 63,          "Weitere Einnahmen buchen?"};
  return kind;
}

const FolderKind& expenseKind() {
  static const FolderKind kind{
      "AUS", Panel::Expense,    "AUSGABEN", "um AUSGÄNGE zu verbuchen:", true,
      2,     "Mehrwertstatz: ", 66,         "Weitere Ausgaben buchen?"};
  return kind;
}

namespace {

// Location numbers in error lines, counted within the folder (EIN or AUS);
// the booking entry under the same names uses 21 to 25.
constexpr int kSourceMenuLine = 1, kOpenLine = 2, kCommandLine = 3, kForwardLine = 4, kBackLine = 5;
constexpr int kDateEntryLine = 6, kDateSearchLine = 7, kDeleteQuestionLine = 8, kMarkLine = 9;
constexpr int kReorganiseLine = 10, kAgainLine = 11;

// Deletions since the last reorganisation after which the next one packs.
constexpr double kDeletionsBeforePack = 25;

enum Command { kNew = 1, kChange, kForward, kBack, kSearch, kDelete, kLeave };

struct CommandPrompt {
  int row;
  std::string_view text;
};

constexpr CommandPrompt kCommands[] = {
    {11, "   N = Neueingabe   "}, {12, "   V = Verändern    "}, {13, "+ = 1 weiterblättern"},
    {14, "- = 1 zurückblättern"}, {15, " D = Datum aussuchen"}, {16, "     L = Löschen    "},
    {17, "      ZURÜCK        "},
};

class Folder {
 public:
  Folder(App& app, const FolderKind& kind) : app_(app), con_(app.con), t_(app.table), kind_(kind) {}

  void run() {
    // The filter refers to this call's source and must not outlive the call,
    // also when the program ends from inside it. Then the program is
    // ending already, so a second failure while clearing is dropped.
    struct FilterGuard {
      BookingTable& t;
      ~FilterGuard() {
        if (std::uncaught_exceptions() == 0) return;
        try {
          t.clearFilter();
        } catch (...) {
        }
      }
    } guard{t_};
    st_.searchDate = con_.today();
    drawBox(con_, 4, 7, 23, 77, BoxFill::Blank, BoxFrame::Double);
    while (chooseSource()) {
      folderPasses();
      if (!closingQuestionGoesOn()) break;
    }
    t_.clearFilter();
  }

  // Source choice until a named source is chosen. false: leave the folder
  // (no source has a name, or the menu was cancelled).
  bool chooseSource() {
    for (;;) {
      drawFolderPanel(con_, kind_.panel);
      drawWorkPanel(con_);
      con_.say(10, 15, cp437::lit(kind_.title));
      con_.say(5, 48, cp437::lit("Wählen Sie Kasse oder Konto"));
      con_.say(6, 48, cp437::lit(kind_.instruction));
      std::size_t names = 0;
      for (int q = 1; q <= 8; ++q)
        names += app_.sys.sourceName(q).size();
      if (names == 0) return false;
      Menu menu(con_.keys(), con_.screen());
      menu.wrap();
      for (int q = 1; q <= 8; ++q)
        menu.prompt(10 + q, 49, app_.sys.sourceName(q));
      con_.where().line = kSourceMenuLine;
      menu.run(st_.source);
      // Esc: back to the main menu.
      if (st_.source < 1 || st_.source > 8) return false;
      st_.shownName = app_.sys.sourceName(st_.source);
      if (!st_.shownName.empty()) break;
    }
    const bool expense = kind_.expense;
    const int& source = st_.source;
    // The filter runs for every record a positioning passes: read by field
    // number, not by name.
    const BookingRecord record(t_);
    const int sourceField = record.fieldNumber(BookingField::Source);
    const int grossField = record.fieldNumber(BookingField::Gross);
    con_.where().line = kOpenLine;
    // Its scope lets positioning pass over other sources and the other
    // direction without testing them.
    t_.setFilter(
        [&source, expense, sourceField, grossField](const BookingTable& t) {
          const double amount = t.numberAt(grossField).value();
          return t.numberAt(sourceField).value() == source && (expense ? amount < 0 : amount >= 0);
        },
        FilterScope{[&source] { return static_cast<double>(source); },
                    expense ? FilterScope::Sign::Negative : FilterScope::Sign::NotNegative});
    con_.say(5, 40, std::string(35, ' '));
    con_.say(6, 40, std::string(35, ' '));
    t_.goBottom();
    return true;
  }

  // The rate the current booking's selector chooses, shown without a mask.
  void showRate(int r, int c) {
    const Number* rate = app_.sys.rate(selectorOf(BookingRecord(t_).rateSelector()));
    if (rate) con_.sayNumber(r, c, *rate);
  }

  void display() {
    drawFolderPanel(con_, kind_.panel);
    const BookingRecord booking(t_);
    con_.sayDate(7, 27, booking.date());
    con_.say(8, 13, withoutTrailingBlanks(st_.shownName));
    con_.say(10, 13, " Bezeichnung:          ");
    con_.sayMask(11, 12, booking.text(), std::string(23, '!'));
    con_.say(13, 13, " Bruttobetrag:         ");
    con_.sayMask(14, 20, booking.gross(), kAmountMask);
    con_.say(15, 13, " Mehrwertsteuersatz:   ");
    showRate(16, 21);
    drawWorkPanel(con_);
    con_.say(5, 40, cp437::lit("Mit diesen Funktionen können Sie den"));
    con_.say(6, 40, cp437::lit("aufgeschlagenen Ordner bearbeiten:"));
    con_.frame(10, 52, 18, 73);
    showBalance();
  }

  // Row 20 of a cash register's folder: what the till should hold at the
  // end of the shown booking's day.
  void showBalance() {
    const Date day = t_.date(BookingField::Date);
    if (!app_.balances || !kCashRegisters.contains(st_.source) || day.empty()) return;
    const std::int64_t cents = app_.balances->endOfDay(st_.source, day);
    const std::string amount = germanAmount(cents);
    con_.say(20, 47, "Bestand:");
    const std::string colour = con_.getColor();
    if (cents < 0) con_.setColor(errorColour(app_.colors));
    con_.say(20, 74 - static_cast<int>(amount.size()), amount);
    con_.setColor(colour);
  }

  void folderPasses() {
    for (;;) {
      display();
      Menu menu(con_.keys(), con_.screen());
      menu.wrap();
      for (const CommandPrompt& p : kCommands)
        menu.prompt(p.row, 53, cp437::lit(p.text));
      con_.where().line = kCommandLine;
      menu.run(st_.command);
      switch (st_.command) {
        case kNew:
          app_.ledger.newBooking([this] { newEntry(app_, st_, kind_); });
          if (app_.balances) app_.balances->addCurrent(t_, 1);
          break;
        case kChange:
          if (app_.balances) app_.balances->addCurrent(t_, -1);
          app_.ledger.change([this] { changeEntry(app_, st_); });
          if (app_.balances) app_.balances->addCurrent(t_, 1);
          break;
        case kForward:
          con_.where().line = kForwardLine;
          t_.skip(1);
          if (t_.eof()) t_.goTop();
          break;
        case kBack:
          con_.where().line = kBackLine;
          t_.skip(-1);
          if (t_.bof()) t_.goBottom();
          break;
        case kSearch:
          searchByDate();
          break;
        case kDelete:
          deleteCurrent();
          break;
        case kLeave:
          return;
        default:
          break;
      }
    }
  }

  void searchByDate() {
    drawWorkPanel(con_);
    con_.say(16, 53, "Geben Sie das Datum");
    con_.say(17, 53, "ein: ");
    con_.cursorOn(false);
    Form form(con_.keys(), con_.screen());
    form.date(17, 59, st_.searchDate);
    con_.where().line = kDateEntryLine;
    form.edit();
    con_.where().line = kDateSearchLine;
    t_.locateDate(st_.searchDate);
  }

  void deleteCurrent() {
    drawWorkPanel(con_);
    con_.say(10, 50, cp437::lit("Diesen Datensatz löschen?"));
    con_.frame(11, 49, 17, 71);
    const BookingRecord booking(t_);
    con_.sayDate(12, 50, booking.date());
    con_.say(13, 50, withoutTrailingBlanks(st_.shownName));
    con_.sayMask(14, 50, booking.text(), kTextMask);
    con_.sayMask(15, 50, booking.gross(), kAmountMask);
    con_.say(16, 50, "Mehrwertst. in %: ");
    showRate(16, 68);
    con_.say(18, 47, cp437::lit("<J> für Ja / <N> für Nein "));
    con_.cursorOn(false);
    Form form(con_.keys(), con_.screen());
    form.text(18, 74, st_.deleteAnswer, "!");
    con_.where().line = kDeleteQuestionLine;
    form.edit();
    if (st_.deleteAnswer == "J") {
      con_.where().line = kMarkLine;
      if (app_.balances) app_.balances->addCurrent(t_, -1);
      app_.ledger.markDeleted();
      app_.sys.KZAEHL = app_.sys.KZAEHL + Number::integer(1);
      if (app_.sys.KZAEHL.value() > kDeletionsBeforePack) {
        con_.where().line = kReorganiseLine;
        reorganise(con_, app_.ledger);
        app_.sys.KZAEHL = Number::integer(0);
      }
      t_.skip(1);
      if (t_.eof()) t_.skip(-1);
    }
    st_.deleteAnswer.assign(1, '?');
  }

  // true: start again at the source choice.
  bool closingQuestionGoesOn() {
    drawFolderPanel(con_, kind_.panel);
    drawWorkPanel(con_);
    con_.say(10, 15, cp437::lit(kind_.title));
    con_.say(12, 48, cp437::lit(kind_.closing));
    con_.cursorOn(false);
    Form form(con_.keys(), con_.screen());
    form.text(13, 48, st_.againAnswer, "!");
    con_.where().line = kAgainLine;
    form.edit();
    if (st_.againAnswer == "N") return false;
    st_.againAnswer.assign(1, '?');
    return true;
  }

  App& app_;
  Console& con_;
  BookingTable& t_;
  const FolderKind& kind_;
  FolderState st_;
};

void runFolder(App& app, const FolderKind& kind) {
  ProcScope scope(app.con, kind.proc);
  Folder(app, kind).run();
}

}  // namespace

void incomeFolder(App& app) {
  runFolder(app, incomeKind());
}
void expenseFolder(App& app) {
  runFolder(app, expenseKind());
}

}  // namespace tavo3
