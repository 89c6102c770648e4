// Bookings appended through the booking table, for tests above storage.
#include "support/storage_context.h"

namespace tavo3::test {

// Stores just these four fields, so the field list given to the fixture needs no others.
void NewTableFixture::add(BookingTable& t, Date d, std::string_view text, int quelle,
                          double brutto) {
  t.appendBlank();
  t.store("DATUM", d);
  t.store("QUELLE", static_cast<double>(quelle));
  t.store("TEXT", text);
  t.store("BRUTTO", brutto);
}

void appendBooking(BookingTable& t, Date datum, int quelle, std::string_view text, double brutto,
                   double netto, double bmwst, int mwst) {
  // The stores below write to the current record, so the blank one has to be appended first;
  // otherwise they would change an earlier booking.
  t.appendBlank();
  t.store("DATUM", datum);
  t.store("QUELLE", static_cast<double>(quelle));
  t.store("TEXT", text);
  t.store("BRUTTO", brutto);
  t.store("NETTO", netto);
  t.store("BMWST", bmwst);
  t.store("MWST", static_cast<double>(mwst));
}

}  // namespace tavo3::test
