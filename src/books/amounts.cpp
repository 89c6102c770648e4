// The amount computation. Amounts are written only through the table's
// store, so the stored texts follow the field rounding; the VAT amount is
// taken from the stored values so that gross = net + VAT holds to the cent.
#include "books/amounts.h"

#include <algorithm>
#include <cmath>

#include "base/number.h"
#include "books/booking.h"
#include "books/booking_table.h"
#include "books/system_data.h"
#include "storage/table.h"

namespace tavo3 {

namespace {

// Within the program's own 12 places, and within the table's field, which
// another program may have made narrower.
bool fits(double v, FieldShape shape) {
  const FieldShape own;
  return fitsNumericField(v, own.width, own.decimals) &&
         fitsNumericField(v, shape.width, shape.decimals);
}

// The net amount before it is stored: divisor first, then the division.
double netQuotient(double gross, double rate) {
  const double divisor = (100.0 + rate) / 100.0;
  return gross / divisor;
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

std::optional<StoredAmounts> plannedAmounts(double gross, const Number* rate, double keptNet,
                                            bool signRule, const AmountShapes& shapes) {
  if (!fits(gross, shapes.gross)) return std::nullopt;
  StoredAmounts a;
  a.gross = roundStored(gross, shapes.gross.decimals);
  const double net = rate ? netQuotient(a.gross, rate->value()) : keptNet;
  if (!fits(net, shapes.net)) return std::nullopt;
  a.net = roundStored(net, shapes.net.decimals);
  const double vat = a.gross - a.net;
  if (!fits(vat, shapes.vat)) return std::nullopt;
  a.vat = roundStored(vat, shapes.vat.decimals);
  if (signRule && a.gross > 0) {
    a.gross = -a.gross;
    a.net = -a.net;
    a.vat = -a.vat;
  }
  if (signRule) {
    if (!fits(a.gross, shapes.gross) || !fits(a.net, shapes.net) || !fits(a.vat, shapes.vat))
      return std::nullopt;
  }
  return a;
}

void applyExpenseSign(BookingTable& t) {
  BookingRecord record(t);
  if (record.gross() <= 0) return;
  for (BookingField field : kAmountFields) {
    const double v = record.number(field).value();
    if (v != 0) record.store(field, -v);
  }
}

void computeAmounts(BookingTable& t, const SystemData& sys) {
  BookingRecord record(t);
  const Number* rate = sys.rate(selectorOf(record.rateSelector()));
  // A selector that chooses no rate (only a change can leave one) computes
  // no net amount; the VAT amount still follows, so the three keep adding up.
  if (rate) record.store(BookingField::Net, netQuotient(record.gross(), rate->value()));
  record.store(BookingField::Vat, record.gross() - record.net());
}

}  // namespace tavo3
