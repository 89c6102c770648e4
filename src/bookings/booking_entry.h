// New entry and change of a booking, and the computation of its net amount
// and VAT amount from the gross amount and the rate selector.
//
// No amount a user can type may end the program with a numeric overflow: an
// amount whose stored gross, net or VAT amount would not fit its 12-place
// field sends the cursor back to the amount input (no message), like a
// number outside its range.
#pragma once

#include <optional>

#include "bookings/folder_state.h"

namespace tavo3 {

struct App;
class Number;
class Table;

// The limits of a 12-place field with 2 decimals (the minus sign takes one).
constexpr double kAmountMax = 999999999.99;
constexpr double kAmountMin = -99999999.99;

struct StoredAmounts {
  double brutto = 0, netto = 0, bmwst = 0;
};

// The three amounts exactly as a booking would store them for `brutto` at
// `rate` (nullptr: a selector outside 1..3, the net amount stays
// `keptNetto`), with the expense folder's sign rule when `signRule`.
// nullopt when one of them does not fit its field.
std::optional<StoredAmounts> plannedAmounts(double brutto, const Number* rate, double keptNetto,
                                            bool signRule);

// Net and VAT amount of the current booking from its stored BRUTTO and MWST.
void computeAmounts(App& app);

// The expense folder's sign rule on the current booking: amounts computed
// from a positive gross amount all change sign together, so gross = net +
// VAT still holds (with a negative rate the VAT amount has the other sign
// than the net amount). A booking typed negative is already negative.
void applyExpenseSign(Table& t);

// Command 1: appends one booking from the inputs and leaves it current.
void newEntry(App& app, FolderState& st, const FolderKind& kind);
// Command 2: edits the current booking's own fields in place.
void changeEntry(App& app, FolderState& st);

}  // namespace tavo3
