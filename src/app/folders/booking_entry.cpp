// New entry and change of a booking: the inputs, then the booking stored
// with the amounts data/amounts.h computes.
#include "app/folders/booking_entry.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/context/app.h"
#include "app/context/table_setup.h"
#include "app/folders/chooser.h"
#include "base/cp437.h"
#include "base/number.h"
#include "books/booking.h"
#include "storage/table.h"
#include "ui/terminal/console.h"
#include "ui/terminal/form.h"
#include "ui/widgets/frames.h"

namespace tavo3 {

namespace {

// Location numbers in error lines. The entry runs under the folder's name
// (EIN or AUS) and takes the block 21..25, apart from the folder's own.
constexpr int kNewDateLine = 21, kNewAmountLine = 22, kNewStoreLine = 23;
constexpr int kChangeInputLine = 24, kChangeStoreLine = 25;

std::pair<double, double> range(double low, double high) {
  return {low, high};
}

}  // namespace

void newEntry(App& app, FolderState& st, const FolderKind& kind) {
  Console& con = app.con;
  BookingTable& t = app.table;
  con.cursorOn(true);
  drawWorkPanel(con);
  st.newDate = con.today();
  st.newText = std::string(20, ' ');
  st.newGross = Number::integer(0);
  st.newRateSelector = Number::integer(1);
  if (kind.expense) {
    con.say(5, 40, cp437::lit("       Ausgaben können wahlweise mit "));
    con.say(6, 40, cp437::lit("       oder ohne Minuszeichen einge- "));
    con.say(7, 40, cp437::lit("       geben werden!"));
  }
  con.say(11, 50, cp437::lit("Geben Sie neue Daten ein:"));
  Form dateForm(con.keys(), con.screen());
  dateForm.date(14, 50, st.newDate);
  con.where().line = kNewDateLine;
  // An impossible date left with Esc gives back today's date, not a blank
  // one that no date range would ever find.
  dateForm.edit(RefusedOnEsc::Restore);
  con.say(13, 50, withoutTrailingBlanks(st.shownName));
  chooseBookingType(app, st.source, kind.direction, st.newText);
  con.sayMask(15, 50, st.newText, kTextMask);

  // The expense folder stores the amount negative, and a negative amount
  // has one integer digit less (8 in the program's own table).
  const AmountShapes shapes = amountShapes(t);
  const auto limits = amountLimits(shapes.gross);
  const auto amountRange =
      kind.expense ? range(limits.first, std::min(-limits.first, limits.second)) : limits;
  for (;;) {
    Form form(con.keys(), con.screen());
    form.number(16, 50, st.newGross, std::string(kAmountMask), amountRange);
    con.say(17, 50, cp437::lit(kind.rateLabel));
    form.number(17, kind.rateCol, st.newRateSelector, "9");
    con.where().line = kNewAmountLine;
    form.edit();
    if (st.newRateSelector.value() < 1 || st.newRateSelector.value() > kRateCount)
      st.newRateSelector = Number::integer(1);
    const double b = st.newGross.value();
    // Esc keeps a refused amount in newGross; it must not reach the file, so
    // the amount is asked again until it is mended.
    if (b >= amountRange.first && b <= amountRange.second &&
        plannedAmounts(b, app.sys.rate(selectorOf(st.newRateSelector.value())), 0, kind.expense,
                       shapes))
      break;
  }

  con.where().line = kNewStoreLine;
  t.appendBlank();
  BookingRecord record(t);
  record.storeDate(st.newDate);
  record.storeText(st.newText);
  record.store(BookingField::Gross, st.newGross.value());
  record.store(BookingField::RateSelector, st.newRateSelector.value());
  record.store(BookingField::Source, static_cast<double>(st.source));
  computeAmounts(t, app.sys);
  if (kind.expense) applyExpenseSign(t);
  con.cursorOn(false);
  if (kind.expense) {
    con.say(5, 47, std::string(29, ' '));
    con.say(6, 47, std::string(29, ' '));
    con.say(7, 47, std::string(13, ' '));
  }
}

void changeEntry(App& app, FolderState& st) {
  Console& con = app.con;
  BookingTable& t = app.table;
  drawWorkPanel(con);
  con.cursorOn(true);
  con.frame(11, 49, 17, 71);

  // On the blank end position nothing can be stored, so its empty selector
  // is not held against the range, and the fields stay bound to the record
  // (which takes no stores) so that they show what it holds.
  const bool onRecord = t.recno() != 0;
  const AmountShapes shapes = amountShapes(t);
  std::optional<std::pair<double, double>> amountRange, selectorRange;
  if (onRecord) {
    amountRange = amountLimits(shapes.gross);
    selectorRange = range(1, kRateCount);
  }
  // On a record the inputs edit copies of its fields; the record takes them
  // only when the entry is over, together with the amounts they give.
  BookingRecord booking(t);
  Date date = booking.date();
  std::string text = booking.text();
  Number gross = booking.number(BookingField::Gross);
  Number selector = booking.number(BookingField::RateSelector);
  TableRecordFields record(t);
  const auto target = [&](auto* copy, BookingField field) -> FieldTarget {
    if (onRecord) return copy;
    return RecordFieldRef{&record, std::string(fieldName(field))};
  };
  const auto declareAmountAndSelector = [&](Form& form) {
    form.field(15, 50, target(&gross, BookingField::Gross), std::string(kAmountMask), amountRange);
    con.say(16, 50, cp437::lit("Mehrwertstatz: "));
    form.field(16, 66, target(&selector, BookingField::RateSelector), "9", selectorRange);
  };
  // The first entry has all four fields; after an amount that does not fit
  // only the amount and the selector are asked again.
  for (bool first = true;; first = false) {
    Form form(con.keys(), con.screen());
    if (first) {
      form.field(13, 50, target(&date, BookingField::Date));
      con.say(12, 50, withoutTrailingBlanks(st.shownName));
      form.field(14, 50, target(&text, BookingField::Text), std::string(kTextMask));
    }
    declareAmountAndSelector(form);
    con.where().line = kChangeInputLine;
    // A refused date, amount or selector left with Esc takes back the
    // value it had, so a blank date or a rate that does not exist never
    // reaches the booking.
    form.edit(RefusedOnEsc::Restore);
    if (!onRecord) break;
    if (plannedAmounts(gross.value(), app.sys.rate(selectorOf(selector.value())), booking.net(),
                       false, shapes))
      break;
    // The net or VAT amount of this gross amount would not fit: back to
    // the amount.
  }
  if (onRecord) {
    con.where().line = kChangeStoreLine;
    // No key wait from here to the end: the file sees all of it or none.
    if (date != booking.date()) booking.storeDate(date);
    if (text != booking.text()) booking.storeText(text);
    if (gross.value() != booking.gross()) booking.store(BookingField::Gross, gross.value());
    if (selector.value() != booking.rateSelector())
      booking.store(BookingField::RateSelector, selector.value());
    computeAmounts(t, app.sys);
  }
  con.cursorOn(false);
}

}  // namespace tavo3
