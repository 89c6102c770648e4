// The amounts of a booking: the net amount and the VAT amount from the gross
// amount and the rate selector, the expense sign rule, and the limits of
// the amount fields. No amount a user can type may end the program with a
// numeric overflow, so what would be stored is planned before it is.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace tavo3 {

class Number;
class Table;
class BookingTable;
struct SystemData;

// How an amount, a rate and a booking text are shown and typed.
inline constexpr std::string_view kAmountMask = "999999999.99";
inline constexpr std::string_view kRateMask = "99.9";
inline constexpr std::string_view kTextMask = "!!!!!!!!!!!!!!!!!!!!";

// Width and decimals of a numeric field; the booking layout's amounts are
// 12 places with 2 decimals.
struct FieldShape {
  int width = 12, decimals = 2;
};
struct AmountShapes {
  FieldShape gross, net, vat;
};
// The amount fields as the open table declares them.
AmountShapes amountShapes(const Table& t);

// The smallest and the largest value a field of this shape holds (the minus
// sign takes one place): 12 places with 2 decimals hold -99999999.99 to
// 999999999.99.
std::pair<double, double> fieldLimits(FieldShape shape);
// What an amount input of a field of this shape admits: the field's limits,
// never beyond those of the program's own 12 places.
std::pair<double, double> amountLimits(FieldShape shape);

struct StoredAmounts {
  double gross = 0, net = 0, vat = 0;
};

// The three amounts exactly as a booking would store them for `gross` at
// `rate` (nullptr: a selector that chooses no rate, the net amount stays
// `keptNet`), with the expense folder's sign rule when `signRule`.
// nullopt when one of them does not fit its field.
std::optional<StoredAmounts> plannedAmounts(double gross, const Number* rate, double keptNet,
                                            bool signRule, const AmountShapes& shapes = {});

// Net and VAT amount of the current booking from its stored BRUTTO and MWST
// at the rates of `sys`.
void computeAmounts(BookingTable& t, const SystemData& sys);

// The expense folder's sign rule on the current booking: amounts computed
// from a positive gross amount all change sign together, so gross = net +
// VAT still holds (with a negative rate the VAT amount has the other sign
// than the net amount). A booking typed negative is already negative.
void applyExpenseSign(BookingTable& t);

}  // namespace tavo3
