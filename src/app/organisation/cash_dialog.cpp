// The cash dialog of the organisation menu: for one register its opening
// balance and the day it holds at, the expected balance now, and the count
// of the cash with the difference, which the user may book as a cash
// difference. Opening balances are written to EABEST.TXT at once (after
// the journal has the change); the count is journalled with what was
// counted.
#include <array>
#include <string>

#include "app/context/app.h"
#include "app/organisation/organisation.h"
#include "base/cp437.h"
#include "base/text.h"
#include "books/amounts.h"
#include "books/booking.h"
#include "books/booking_table.h"
#include "journal/cash_balance.h"
#include "storage/file_io.h"
#include "ui/terminal/form.h"
#include "ui/terminal/menu.h"
#include "ui/widgets/frames.h"
#include "ui/widgets/yesno.h"

namespace tavo3 {

namespace {

// Takes one cash register through a fixed sequence: pick it, confirm or change its opening
// balance, work out the expected cash, then compare that with a count. The steps share two
// members: reg_, set by the choice, and expected_, set just before the count, so their order in
// run matters. Sums are held and compared as whole cents; euros as double serve the input fields,
// the display and the booking record, and the journal gets text. A difference may become a
// booking, and the count is journalled after that so it can name the record.
constexpr int kRegisterLine = 1, kOpeningLine = 2, kCountMenuLine = 3, kTotalLine = 4,
              kPiecesLine = 5, kQuestionLine = 6, kBookingLine = 7, kDoneLine = 8;

constexpr std::string_view kDifferenceText = "KASSENDIFFERENZ";

// In cents, largest first. The position in this list also decides the place on the screen and the
// order in the journalled details.
constexpr std::array<std::uint32_t, 15> kDenominations{
    50000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1};

// The register in use with the highest number.
int registersInUse(const SystemData& sys) {
  // Searches downwards, so gaps are allowed: with names for 1 and 3 the result is 3, and
  // chooseRegister has to turn down 2. The result is 0 when no register has a name.
  for (int r = kCashRegisters.last; r >= kCashRegisters.first; --r)
    if (!sys.sourceName(r).empty()) return r;
  return 0;
}

double euros(std::int64_t cents) {
  return static_cast<double>(cents) / 100.0;
}

// "500,00", "0,01": how a denomination is labelled.
std::string denominationLabel(std::uint32_t cents) {
  std::string s = germanAmount(cents);
  // Right-aligns to six characters: "0,01" gets two blanks, "500,00" none. The min keeps the
  // unsigned subtraction from wrapping when the text is longer.
  return std::string(6 - std::min<std::size_t>(6, s.size()), ' ') + s;
}

// Cuts the stored date by position, so "20240131" becomes "2024-01-31". The date must not be
// empty; editOpening returns before calling this for an empty one.
journal::BalanceOn journalForm(const OpeningBalance& o) {
  const std::string stored = o.date.stored();
  return {pointAmount(o.cents),
          stored.substr(0, 4) + '-' + stored.substr(4, 2) + '-' + stored.substr(6, 2)};
}

class CashDialog {
 public:
  explicit CashDialog(App& app) : app_(app), con_(app.con) {}

  void run() {
    const int registers = registersInUse(app_.sys);
    drawFolderPanel(con_);
    con_.say(7, 14, "KASSENBESTAND");
    // Past this check balances is not null, which the later steps rely on when they dereference it
    // without asking again.
    if (registers == 0 || !app_.balances) {
      con_.say(10, 11, "Es ist keine Kasse");
      con_.say(11, 11, "eingerichtet.");
      waitForKey();
      return;
    }
    if (!chooseRegister(registers)) return;
    // Esc or a failed write in here does not end the dialog; the count then goes on with the
    // opening balance that was in force.
    editOpening();
    showExpected();
    count();
  }

 private:
  bool chooseRegister(int registers) {
    Number chosen = Number::integer(1);
    con_.say(9, 11, "Kasse Nr.: ");
    con_.where().line = kRegisterLine;
    for (;;) {
      Form form(con_.keys(), con_.screen());
      form.number(9, 22, chosen, "9", FieldRange(1, registers));
      form.edit(RefusedOnEsc::Restore);
      if (form.leftWithEsc()) return false;
      reg_ = static_cast<int>(chosen.value());
      // A number within the range may still belong to a register without a name; the loop then
      // asks again.
      if (!app_.sys.sourceName(reg_).empty()) break;
    }
    con_.say(9, 24, withoutTrailingBlanks(app_.sys.sourceName(reg_)));
    return true;
  }

  void editOpening() {
    CashBalances& b = *app_.balances;
    const OpeningBalance before = b.openingInForce(reg_);
    // Without a date in force the day before today is offered.
    Date date = before.date.empty() ? con_.today().plusDays(-1) : before.date;
    Number amount(euros(before.cents), 12, 2);
    con_.say(11, 11, "Anfangsbestand am");
    con_.cursorOn(true);
    Form form(con_.keys(), con_.screen());
    form.date(12, 11, date).number(12, 22, amount, std::string(kAmountMask), amountRange());
    con_.where().line = kOpeningLine;
    form.edit(RefusedOnEsc::Restore);
    con_.cursorOn(false);
    // The fields may still show what was typed, so the balance in force is drawn over them.
    if (form.leftWithEsc() || date.empty()) {
      showOpening(b.openingInForce(reg_));
      return;
    }
    const OpeningBalance after{centsOf(amount.value()), date};
    // One confirmed as offered is kept from now on too, so a booking dated
    // earlier that comes later does not move it.
    if (b.opening(reg_) && after == *b.opening(reg_)) {
      showOpening(after);
      return;
    }
    // The file is saved from the entries of all registers, so the others are collected unchanged
    // and only this register's slot is replaced.
    OpeningBalances all;
    for (int r = kCashRegisters.first; r <= kCashRegisters.last; ++r)
      all[static_cast<std::size_t>(r - kCashRegisters.first)] = b.opening(r);
    all[static_cast<std::size_t>(reg_ - kCashRegisters.first)] = after;
    // Stays empty when the register has no entry of its own yet, even if openingInForce supplied a
    // balance to offer.
    std::optional<journal::BalanceOn> old;
    if (b.opening(reg_)) old = journalForm(*b.opening(reg_));
    const std::string path = findFileNoCase(kOpeningBalancesName);
    // The file write is handed over as a callback, so the ledger decides when it runs and passes
    // its status back.
    const io::Status st = app_.ledger.openingBalance(reg_, old, journalForm(after), [&] {
      return saveOpeningBalances(io::realFileSystem(), path, all);
    });
    if (!st.ok()) {
      con_.say(14, 11, cp437::lit("EABEST.TXT ließ sich"));
      con_.say(15, 11, "nicht schreiben.");
      waitForKey();
      return;
    }
    // Reached only after a successful write; on failure the balances in memory keep the former
    // opening.
    b.setOpening(reg_, after);
    showOpening(after);
  }

  void showOpening(const OpeningBalance& o) {
    con_.sayDate(12, 11, o.date);
    con_.sayMask(12, 22, euros(o.cents), kAmountMask);
  }

  void showExpected() {
    expected_ = app_.balances->endOfDay(reg_, con_.today());
    con_.say(13, 11, "Sollbestand heute:");
    con_.sayMask(14, 22, euros(expected_), kAmountMask);
  }

  // The dialog also works without an open table; the limits then come from a default FieldShape
  // instead of the table's gross field.
  std::pair<double, double> amountRange() const {
    return app_.table.isOpen() ? amountLimits(amountShapes(app_.table).gross)
                               : amountLimits(FieldShape{});
  }

  void count() {
    drawWorkPanel(con_);
    con_.say(10, 47, cp437::lit("Zählen Sie das Bargeld:"));
    con_.frame(12, 52, 16, 73);
    int choice = 1;
    Menu menu(con_.keys(), con_.screen());
    menu.wrap()
        .prompt(13, 53, "  G = Gesamtbetrag  ")
        .prompt(14, 53, cp437::lit("  S = Stückelung    "))
        .prompt(15, 53, cp437::lit("      ZURÜCK        "));
    con_.where().line = kCountMenuLine;
    menu.run(choice);
    journal::CountDetails details;
    std::int64_t counted = 0;
    if (choice == 1) {
      if (!countTotal(counted)) return;
    } else if (choice == 2) {
      if (!countPieces(counted, details)) return;
    } else {
      return;
    }
    // Negative when cash is missing: 12000 expected and 11550 counted give -450, shown as 4.50
    // euros below zero. Booked, such an amount falls under the expense folder's filter.
    const std::int64_t difference = counted - expected_;
    con_.say(15, 11, "Istbestand:");
    con_.sayMask(15, 22, euros(counted), kAmountMask);
    con_.say(16, 11, "Differenz:");
    con_.sayMask(16, 22, euros(difference), kAmountMask);
    details.expected = pointAmount(expected_);
    details.counted = pointAmount(counted);
    details.difference = pointAmount(difference);
    std::optional<std::uint32_t> booking;
    if (difference != 0) {
      con_.where().line = kQuestionLine;
      if (askYesNo(con_, app_.colors, app_.tone, "Differenz als Kassendifferenz buchen", false))
        booking = bookDifference(difference);
    }
    // A "yes" alone is not enough: bookDifference can still return nothing, and then both the
    // journal and the closing message say not booked.
    details.booked = booking.has_value();
    app_.ledger.cashCount(reg_, details, booking);
    drawWorkPanel(con_);
    con_.say(10, 47, "Der Kassensturz ist");
    con_.say(11, 47, "festgehalten.");
    if (difference == 0)
      con_.say(13, 47, "Kein Unterschied.");
    else if (booking)
      con_.say(13, 47, "Die Differenz ist gebucht.");
    else
      con_.say(13, 47, "Die Differenz ist nicht gebucht.");
    con_.where().line = kDoneLine;
    waitForKey();
  }

  bool countTotal(std::int64_t& counted) {
    // Offers the expected sum, but 0 when that is negative, because the field accepts nothing
    // below 0.
    Number total = Number(euros(expected_ > 0 ? expected_ : 0), 12, 2);
    con_.say(15, 11, "Istbestand:");
    con_.cursorOn(true);
    Form form(con_.keys(), con_.screen());
    form.number(15, 22, total, std::string(kAmountMask), FieldRange(0, amountRange().second));
    con_.where().line = kTotalLine;
    form.edit(RefusedOnEsc::Restore);
    con_.cursorOn(false);
    if (form.leftWithEsc()) return false;
    counted = centsOf(total.value());
    return true;
  }

  bool countPieces(std::int64_t& counted, journal::CountDetails& details) {
    drawWorkPanel(con_);
    con_.say(9, 47, "Anzahl je Wert (EUR):");
    std::array<Number, kDenominations.size()> pieces;
    pieces.fill(Number::integer(0));
    Form form(con_.keys(), con_.screen());
    constexpr std::size_t kLeftColumn = 8;
    for (std::size_t i = 0; i < kDenominations.size(); ++i) {
      // Eight values go left and seven right: index 9, the 50 cent piece, lands on row 12 at
      // column 61. The label takes six characters and " x " three, hence the input at col + 9.
      const int row = 11 + static_cast<int>(i % kLeftColumn);
      const int col = i < kLeftColumn ? 47 : 61;
      con_.say(row, col, denominationLabel(kDenominations[i]) + " x ");
      form.number(row, col + 9, pieces[i], "9999", FieldRange(0, 9999));
    }
    con_.cursorOn(true);
    con_.where().line = kPiecesLine;
    form.edit(RefusedOnEsc::Restore);
    con_.cursorOn(false);
    if (form.leftWithEsc()) return false;
    counted = 0;
    details.byDenominations = true;
    for (std::size_t i = 0; i < kDenominations.size(); ++i) {
      const auto n = static_cast<std::uint32_t>(pieces[i].value());
      counted += static_cast<std::int64_t>(n) * kDenominations[i];
      // Values with no pieces are left out of the details but change nothing in the sum: 3 x 5000
      // and 4 x 50 give 15200 and two entries.
      if (n > 0) details.denominations.emplace_back(kDenominations[i], n);
    }
    return true;
  }

  // The difference as a booking of today in the register's income or
  // expense folder, without VAT; its record number, none when the table
  // cannot take it.
  std::optional<std::uint32_t> bookDifference(std::int64_t difference) {
    BookingTable& t = app_.table;
    if (!t.isOpen()) return std::nullopt;
    const auto limits = fieldLimits(amountShapes(t).gross);
    const double amount = euros(difference);
    // Checked before newBooking, so an amount the gross field cannot hold leaves no blank record
    // behind.
    if (amount < limits.first || amount > limits.second) return std::nullopt;
    con_.where().line = kBookingLine;
    app_.ledger.newBooking([&] {
      t.appendBlank();
      BookingRecord record(t);
      record.storeDate(con_.today());
      record.storeText(kDifferenceText);
      record.store(BookingField::Gross, amount);
      record.store(BookingField::RateSelector, 0);
      record.store(BookingField::Source, reg_);
      // Net equals gross because the difference carries no VAT.
      record.store(BookingField::Net, amount);
      record.store(BookingField::Vat, 0);
    });
    // Works on the table's current record, so it must run while the new booking is still the
    // current one. expected_ is not updated; the journal keeps the figure from before the booking.
    app_.balances->addCurrent(t, 1);
    return t.recno();
  }

  void waitForKey() {
    con_.say(20, 47, "Weiter mit einer Taste.");
    con_.inkey(0);
  }

  App& app_;
  Console& con_;
  int reg_ = 0;
  // In cents, and possibly negative.
  std::int64_t expected_ = 0;
};

}  // namespace

void cashBalanceDialog(App& app) {
  ProcScope scope(app.con, "SYS4");
  CashDialog(app).run();
}

}  // namespace tavo3
