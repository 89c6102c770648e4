// A booking: the seven fields of an EA.DBF record as one value, and the
// current record of the booking table read and written by field, with the
// field numbers looked up once.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/storage/table.h"
#include "engine/values/date.h"
#include "engine/values/number.h"

namespace tavo3 {

// The fields of the booking layout, in the order of the file.
enum class BookingField { Date, Source, Text, Gross, Net, Vat, RateSelector };
inline constexpr int kBookingFieldCount = 7;

// The field's name in EA.DBF: DATUM, QUELLE, TEXT, BRUTTO, NETTO, BMWST, MWST.
std::string_view fieldName(BookingField f);

// Numbers as they are stored: a table another program wrote may hold any
// number in QUELLE and MWST, and they are compared as they are.
struct Booking {
  Date date;                // DATUM
  double source = 0;        // QUELLE: 1..3 cash registers, 4..8 accounts
  std::string text;         // TEXT, code page 437, 20 characters
  double gross = 0;         // BRUTTO
  double net = 0;           // NETTO
  double vat = 0;           // BMWST: the VAT amount
  double rateSelector = 0;  // MWST: which of the three rates, 1..3
};

// The rule for an internal transfer between the shop's own registers and
// accounts: the booking text begins with "INTERN" (trailing blanks do not
// matter). Reports, exports and checks all go by it.
bool isInternalTransferText(std::string_view text);

// The current record of a table of the booking layout. Each field's number
// is looked up at its first use and kept; a field the table lacks takes the
// table's undefined-name path under its own name, at every use. The table
// must keep its layout while the accessor lives (one procedure call).
class BookingRecord {
 public:
  explicit BookingRecord(Table& table) : table_(table) { numbers_.fill(-1); }

  Table& table() { return table_; }
  const Table& table() const { return table_; }

  Number number(BookingField f) const;
  Date date() const;
  std::string text() const;
  double source() const { return number(BookingField::Source).value(); }
  double gross() const { return number(BookingField::Gross).value(); }
  double net() const { return number(BookingField::Net).value(); }
  double vat() const { return number(BookingField::Vat).value(); }
  double rateSelector() const { return number(BookingField::RateSelector).value(); }
  Booking read() const;

  // Stores go through the table, so they follow its field rounding.
  void store(BookingField f, double value);
  void storeDate(Date d);
  void storeText(std::string_view text);

  // Looks the field up now; a missing one takes the undefined-name path
  // here, for callers that must fail before they begin.
  void require(BookingField f) const;

 private:
  // The field's number in the table, -1 when it lacks the field.
  int index(BookingField f) const;

  Table& table_;
  mutable std::array<int, kBookingFieldCount> numbers_;
};

}  // namespace tavo3
