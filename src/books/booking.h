// The books' one booking value: the seven fields of an EA.DBF record, the
// amounts in whole cents exactly as stored, so that sums never drift. Beside
// it the rules every reader of the books shares: which sources are cash
// registers, which rate a selector chooses, which texts are internal
// transfers; the booking layout of a table as it was found when the table
// was opened; and the current record of the booking table read and written
// by field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/number.h"
#include "storage/table.h"

namespace tavo3 {

using Cents = std::int64_t;

// The number of VAT rates: MWST 1..kRateCount chooses KM1..KM3.
inline constexpr int kRateCount = 3;

// A range of sources (QUELLE), both ends included.
struct SourceRange {
  int first, last;
  constexpr bool contains(double source) const { return source >= first && source <= last; }
  constexpr int size() const { return last - first + 1; }
};
// QUELLE 1..3 are the cash registers (KAS1..KAS3), 4..8 the accounts
// (KON1..KON5).
inline constexpr SourceRange kCashRegisters{1, 3};
inline constexpr SourceRange kAccounts{4, 8};
inline constexpr SourceRange kSources{kCashRegisters.first, kAccounts.last};

// The rate selector a stored MWST value is: exactly 1..kRateCount; 0 for
// any other value, which chooses no rate (its booking counts only in the
// overall sums and gets no net amount computed).
constexpr int selectorOf(double mwst) {
  for (int m = 1; m <= kRateCount; ++m)
    if (mwst == m) return m;
  return 0;
}

// The fields of the booking layout, in the order of the file.
enum class BookingField { Date, Source, Text, Gross, Net, Vat, RateSelector };
inline constexpr int kBookingFieldCount = 7;
inline constexpr std::array<BookingField, 3> kAmountFields{BookingField::Gross, BookingField::Net,
                                                           BookingField::Vat};

// The field's name in EA.DBF: DATUM, QUELLE, TEXT, BRUTTO, NETTO, BMWST, MWST.
std::string_view fieldName(BookingField f);

struct Booking {
  Date date;             // DATUM; empty for a blank or unreadable date
  int source = 0;        // QUELLE as stored: kCashRegisters, kAccounts
  std::string text;      // TEXT, code page 437, trailing blanks removed
  Cents gross = 0;       // BRUTTO
  Cents net = 0;         // NETTO
  Cents vat = 0;         // BMWST: the VAT amount
  int rateSelector = 0;  // MWST: which of the rates, see selectorOf

  bool operator==(const Booking&) const = default;
};

// A booking as it stands in the table: with its record number (from 1)
// and its deletion mark.
struct StoredBooking : Booking {
  std::uint32_t recno = 0;
  bool deleted = false;
};

// Whole cents of an amount that carries two decimals.
Cents centsOf(double amount);
// Cents of a numeric field's stored text: the stored form
// ([blanks][-]digits[.dd]) read exactly, anything else the way the table
// reads a number.
Cents storedCents(std::string_view field);
// QUELLE and MWST as a booking value holds them: the whole number a value
// is, 0 for anything else (only a table another program wrote holds that).
int wholeOf(double value);

// The rule for an internal transfer between the shop's own registers and
// accounts: the booking text begins with "INTERN" (trailing blanks do not
// matter). Reports, exports and checks all go by it.
bool isInternalTransferText(std::string_view text);

// Where the booking fields stand in a table's records, found once from its
// field descriptors: any field order, extra fields, missing fields.
class BookingLayout {
 public:
  BookingLayout() { places_.fill(Place{}); }
  explicit BookingLayout(const std::vector<FieldDef>& fields);

  // The bytes of one record: the deletion flag and every field.
  std::size_t recordLength() const { return recordLength_; }

  // The field's number among the table's fields, -1 when it lacks it.
  int number(BookingField f) const { return places_[index(f)].number; }
  // Its offset within a record (after the deletion flag at 0) and width.
  int offset(BookingField f) const { return places_[index(f)].offset; }
  int width(BookingField f) const { return places_[index(f)].width; }
  // The first field that is missing or has another type or width than the
  // program's own table gives it; nullopt when the layout is the program's.
  std::optional<BookingField> misfit() const { return misfit_; }

  // The booking in a record's bytes (deletion flag first), of
  // recordLength() bytes. In a layout with a misfit a missing field reads
  // as blank and one of another width is read as the table reads it; a
  // date that is no date reads empty.
  StoredBooking booking(const char* record, std::uint32_t recno) const {
    StoredBooking k;
    read(record, recno, k);
    return k;
  }
  // The same into `into`, whose text keeps its room for the next one.
  void read(const char* record, std::uint32_t recno, StoredBooking& into) const;

  static bool marked(std::string_view record) { return !record.empty() && record[0] == '*'; }

 private:
  struct Place {
    int number = -1, offset = 0, width = 0;
  };
  static std::size_t index(BookingField f) { return static_cast<std::size_t>(f); }
  // A field's bytes, empty when the table lacks it.
  std::string_view raw(const char* record, BookingField f) const;
  void readAnyLayout(const char* record, StoredBooking& into) const;

  std::array<Place, kBookingFieldCount> places_;
  std::optional<BookingField> misfit_ = BookingField::Date;
  std::size_t recordLength_ = 1;
};

class BookingTable;

// The current record of a table of the booking layout, read and written at
// the places its layout found when it was opened. A field the table lacks
// takes the table's undefined-name path under its own name, at every use.
class BookingRecord {
 public:
  explicit BookingRecord(BookingTable& table) : table_(table) {}

  BookingTable& table() { return table_; }
  const BookingTable& table() const { return table_; }

  Number number(BookingField f) const;
  Date date() const;
  std::string text() const;
  // QUELLE and MWST as stored: a table another program wrote may hold any
  // number there, and they are compared as they are.
  double source() const { return number(BookingField::Source).value(); }
  double gross() const { return number(BookingField::Gross).value(); }
  double net() const { return number(BookingField::Net).value(); }
  double vat() const { return number(BookingField::Vat).value(); }
  double rateSelector() const { return number(BookingField::RateSelector).value(); }
  // The booking as one value (its text without trailing blanks).
  Booking read() const;

  // Stores go through the table, so they follow its field rounding.
  void store(BookingField f, double value);
  void storeDate(Date d);
  void storeText(std::string_view text);

  // The field's number in the table, -1 when it lacks the field (nothing
  // is reported), for reads by number in a filter.
  int fieldNumber(BookingField f) const;
  // The field's number in the table; a missing one takes the undefined-name
  // path here, for callers that must fail before they begin (and is
  // answered -1).
  int require(BookingField f) const;

 private:
  BookingTable& table_;
};

}  // namespace tavo3
