// The amount computation. Amounts are written only through the table's
// store, so the stored texts follow the field rounding; the VAT amount is
// taken from the stored values so that gross = net + VAT holds to the cent.
#include "data/amounts.h"

#include <algorithm>
#include <cmath>

#include "data/booking.h"
#include "data/system_data.h"
#include "engine/storage/table.h"
#include "engine/values/number.h"

namespace tavo3 {

namespace {

// Within the program's own 12 places, and within the table's field, which
// another program may have made narrower.
bool fits(double v, FieldShape shape) {
  const FieldShape own;
  return std::isfinite(v) && numericFieldText(v, own.width, own.decimals).has_value() &&
         numericFieldText(v, shape.width, shape.decimals).has_value();
}

int selectorOf(double v) {
  return static_cast<int>(v);
}

// The net amount before it is stored: divisor first, then the division.
double netQuotient(double brutto, double rate) {
  const double divisor = (100.0 + rate) / 100.0;
  return brutto / divisor;
}

FieldShape shapeOf(const Table& t, std::string_view field) {
  for (const FieldDef& d : t.fields())
    if (d.name == field) return FieldShape{d.width, d.decimals};
  return FieldShape{};
}

}  // namespace

AmountShapes amountShapes(const Table& t) {
  return AmountShapes{shapeOf(t, fieldName(BookingField::Gross)),
                      shapeOf(t, fieldName(BookingField::Net)),
                      shapeOf(t, fieldName(BookingField::Vat))};
}

std::pair<double, double> amountLimits(FieldShape shape) {
  const auto own = fieldLimits(FieldShape{});
  const auto field = fieldLimits(shape);
  return {std::max(own.first, field.first), std::min(own.second, field.second)};
}

std::pair<double, double> fieldLimits(FieldShape shape) {
  const int decimals = std::max(shape.decimals, 0);
  const int integerPlaces = shape.width - (decimals > 0 ? decimals + 1 : 0);
  if (integerPlaces <= 0) return {0, 0};
  const double step = std::pow(10.0, -decimals);
  const double high = std::pow(10.0, integerPlaces) - step;
  // "-" and at least one digit before the point.
  const double low = integerPlaces >= 2 ? -(std::pow(10.0, integerPlaces - 1) - step) : 0;
  return {roundStored(low, decimals), roundStored(high, decimals)};
}

std::optional<StoredAmounts> plannedAmounts(double brutto, const Number* rate, double keptNetto,
                                            bool signRule, const AmountShapes& shapes) {
  if (!fits(brutto, shapes.brutto)) return std::nullopt;
  StoredAmounts a;
  a.brutto = roundStored(brutto, shapes.brutto.decimals);
  const double netto = rate ? netQuotient(a.brutto, rate->value()) : keptNetto;
  if (!fits(netto, shapes.netto)) return std::nullopt;
  a.netto = roundStored(netto, shapes.netto.decimals);
  const double bmwst = a.brutto - a.netto;
  if (!fits(bmwst, shapes.bmwst)) return std::nullopt;
  a.bmwst = roundStored(bmwst, shapes.bmwst.decimals);
  if (signRule && a.brutto > 0) {
    a.brutto = -a.brutto;
    a.netto = -a.netto;
    a.bmwst = -a.bmwst;
  }
  if (signRule) {
    if (!fits(a.brutto, shapes.brutto) || !fits(a.netto, shapes.netto) ||
        !fits(a.bmwst, shapes.bmwst))
      return std::nullopt;
  }
  return a;
}

void applyExpenseSign(Table& t) {
  BookingRecord record(t);
  if (record.gross() <= 0) return;
  for (BookingField field : {BookingField::Gross, BookingField::Net, BookingField::Vat}) {
    const double v = record.number(field).value();
    if (v != 0) record.store(field, -v);
  }
}

void computeAmounts(Table& t, const SystemData& sys) {
  BookingRecord record(t);
  const Number* rate = sys.rate(selectorOf(record.rateSelector()));
  // A selector outside 1..3 (only a change can leave one) computes no net
  // amount; the VAT amount still follows, so the three keep adding up.
  if (rate) record.store(BookingField::Net, netQuotient(record.gross(), rate->value()));
  record.store(BookingField::Vat, record.gross() - record.net());
}

}  // namespace tavo3
