// New entry and change of a booking and the amount computation. Amounts are
// written only through the table's store, so the stored texts follow the
// field rounding; the VAT amount is taken from the stored values so that
// gross = net + VAT holds to the cent.
#include "bookings/booking_entry.h"

#include <cmath>
#include <string>
#include <utility>

#include "bookings/chooser.h"
#include "context/app.h"
#include "context/table_setup.h"
#include "engine/storage/table.h"
#include "engine/terminal/console.h"
#include "engine/values/cp437.h"
#include "engine/values/number.h"
#include "toolkit/frames.h"

namespace tavo3 {

namespace {

constexpr const char* kAmountMask = "999999999.99";
constexpr const char* kTextMask = "!!!!!!!!!!!!!!!!!!!!";

bool fitsAmountField(double v) {
  return std::isfinite(v) && numericFieldText(v, 12, 2).has_value();
}

int selectorOf(double v) {
  return static_cast<int>(v);
}

// The net amount before it is stored: divisor first, then the division.
double netQuotient(double brutto, double rate) {
  const double divisor = (100.0 + rate) / 100.0;
  return brutto / divisor;
}

std::pair<double, double> range(double low, double high) {
  return {low, high};
}

}  // namespace

std::optional<StoredAmounts> plannedAmounts(double brutto, const Number* rate, double keptNetto,
                                            bool signRule) {
  if (!fitsAmountField(brutto)) return std::nullopt;
  StoredAmounts a;
  a.brutto = roundStored(brutto, 2);
  const double netto = rate ? netQuotient(a.brutto, rate->value()) : keptNetto;
  if (!fitsAmountField(netto)) return std::nullopt;
  a.netto = roundStored(netto, 2);
  const double bmwst = a.brutto - a.netto;
  if (!fitsAmountField(bmwst)) return std::nullopt;
  a.bmwst = roundStored(bmwst, 2);
  if (signRule && a.brutto > 0) {
    a.brutto = -a.brutto;
    a.netto = -a.netto;
    a.bmwst = -a.bmwst;
  }
  if (signRule) {
    if (!fitsAmountField(a.brutto) || !fitsAmountField(a.netto) || !fitsAmountField(a.bmwst))
      return std::nullopt;
  }
  return a;
}

void applyExpenseSign(Table& t) {
  if (t.number("BRUTTO").value() <= 0) return;
  for (const char* field : {"BRUTTO", "NETTO", "BMWST"}) {
    const double v = t.number(field).value();
    if (v != 0) t.store(field, -v);
  }
}

void computeAmounts(App& app) {
  Table& t = app.table;
  const Number* rate = app.sys.rate(selectorOf(t.number("MWST").value()));
  // A selector outside 1..3 (only a change can leave one) computes no net
  // amount; the VAT amount still follows, so the three keep adding up.
  if (rate) t.store("NETTO", netQuotient(t.number("BRUTTO").value(), rate->value()));
  t.store("BMWST", t.number("BRUTTO").value() - t.number("NETTO").value());
}

void newEntry(App& app, FolderState& st, const FolderKind& kind) {
  Console& con = app.con;
  Table& t = app.table;
  con.cursorOn(true);
  BGURPS(con);
  st.TMPDAT = con.today();
  st.TMPTEX = std::string(20, ' ');
  st.TMPBRU = Number::integer(0);
  st.TMPMWS = Number::integer(1);
  if (kind.expense) {
    con.say(5, 40, cp437::lit("       Ausgaben können wahlweise mit "));
    con.say(6, 40, cp437::lit("       oder ohne Minuszeichen einge- "));
    con.say(7, 40, cp437::lit("       geben werden!"));
  }
  con.say(11, 50, cp437::lit("Geben Sie neue Daten ein:"));
  con.get(14, 50, &st.TMPDAT);
  con.where().line = __LINE__;
  con.read();
  con.clearGets();
  con.say(13, 50, withoutTrailingBlanks(st.ZEIGER));
  SCHNURK(app, st.MIP, kind.direction, st.TMPTEX);
  con.sayMask(15, 50, st.TMPTEX, kTextMask);

  // The expense folder stores the amount negative, and a negative amount
  // has room for 8 integer digits only.
  const auto amountRange =
      kind.expense ? range(kAmountMin, -kAmountMin) : range(kAmountMin, kAmountMax);
  const auto declare = [&] {
    con.get(16, 50, &st.TMPBRU, kAmountMask, amountRange);
    con.say(17, 50, cp437::lit(kind.rateLabel));
    con.get(17, kind.rateCol, &st.TMPMWS, "9");
  };
  for (;;) {
    declare();
    con.where().line = __LINE__;
    con.read();
    con.clearGets();
    if (st.TMPMWS.value() < 1 || st.TMPMWS.value() > 3) st.TMPMWS = Number::integer(1);
    const double b = st.TMPBRU.value();
    // Esc keeps a refused amount in TMPBRU; it must not reach the file.
    if (b >= amountRange.first && b <= amountRange.second &&
        plannedAmounts(b, app.sys.rate(selectorOf(st.TMPMWS.value())), 0, kind.expense))
      break;
  }

  con.where().line = __LINE__;
  t.appendBlank();
  t.store("DATUM", st.TMPDAT);
  t.store("TEXT", st.TMPTEX);
  t.store("BRUTTO", st.TMPBRU.value());
  t.store("MWST", st.TMPMWS.value());
  t.store("QUELLE", static_cast<double>(st.MIP));
  computeAmounts(app);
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
  Table& t = app.table;
  BGURPS(con);
  con.cursorOn(true);
  con.frame(11, 49, 17, 71);

  // On the blank end position nothing can be stored, so its empty selector
  // is not held against the range.
  const bool onRecord = t.recno() != 0;
  std::optional<std::pair<double, double>> amountRange, selectorRange;
  if (onRecord) {
    amountRange = range(kAmountMin, kAmountMax);
    selectorRange = range(1, 3);
  }
  TableRecordFields record(t);
  const auto declareAmountAndSelector = [&] {
    con.get(15, 50, RecordFieldRef{&record, "BRUTTO"}, kAmountMask, amountRange);
    con.say(16, 50, cp437::lit("Mehrwertstatz: "));
    con.get(16, 66, RecordFieldRef{&record, "MWST"}, "9", selectorRange);
  };
  con.get(13, 50, RecordFieldRef{&record, "DATUM"});
  con.say(12, 50, withoutTrailingBlanks(st.ZEIGER));
  con.get(14, 50, RecordFieldRef{&record, "TEXT"}, kTextMask);
  declareAmountAndSelector();
  for (;;) {
    con.where().line = __LINE__;
    con.read();
    con.clearGets();
    if (!onRecord) break;
    const double b = t.number("BRUTTO").value();
    if (plannedAmounts(b, app.sys.rate(selectorOf(t.number("MWST").value())),
                       t.number("NETTO").value(), false))
      break;
    // The net or VAT amount of this gross amount would not fit: back to
    // the amount.
    declareAmountAndSelector();
  }
  if (onRecord) {
    con.where().line = __LINE__;
    computeAmounts(app);
  }
  con.cursorOn(false);
}

}  // namespace tavo3
