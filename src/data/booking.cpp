// The booking value's fields and the record accessor. A read by number
// costs no name comparison; a field that is missing is asked for by name,
// so the error line names it.
#include "data/booking.h"

namespace tavo3 {

std::string_view fieldName(BookingField f) {
  static constexpr std::array<std::string_view, kBookingFieldCount> kNames{
      "DATUM", "QUELLE", "TEXT", "BRUTTO", "NETTO", "BMWST", "MWST"};
  return kNames[static_cast<int>(f)];
}

bool isInternalTransferText(std::string_view text) {
  // Blanks after the text cannot change its first six characters.
  return text.starts_with("INTERN");
}

int BookingRecord::index(BookingField f) const {
  int& n = numbers_[static_cast<int>(f)];
  // Only a field that was found is kept: a table not yet open finds none.
  if (n < 0) n = table_.fieldIndex(fieldName(f));
  return n;
}

void BookingRecord::require(BookingField f) const {
  if (index(f) < 0) (void)table_.number(fieldName(f));
}

Number BookingRecord::number(BookingField f) const {
  const int n = index(f);
  return n >= 0 ? table_.numberAt(n) : table_.number(fieldName(f));
}

Date BookingRecord::date() const {
  const int n = index(BookingField::Date);
  return n >= 0 ? table_.dateAt(n) : table_.date(fieldName(BookingField::Date));
}

std::string BookingRecord::text() const {
  const int n = index(BookingField::Text);
  return n >= 0 ? table_.textAt(n) : table_.text(fieldName(BookingField::Text));
}

Booking BookingRecord::read() const {
  return Booking{date(), source(), text(), gross(), net(), vat(), rateSelector()};
}

void BookingRecord::store(BookingField f, double value) {
  table_.store(fieldName(f), value);
}

void BookingRecord::storeDate(Date d) {
  table_.store(fieldName(BookingField::Date), d);
}

void BookingRecord::storeText(std::string_view text) {
  table_.store(fieldName(BookingField::Text), text);
}

}  // namespace tavo3
