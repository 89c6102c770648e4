/*
 * Takes one booking table through a test: openBookingTable opens it, book() adds records to it,
 * and stored() compares the file on disk with its own header before splitting it into fields.
 * stored() leaves the table closed, so a test that wants to book more afterwards calls reopen()
 * first.
 */
#include "support/run_context.h"

#include <stdexcept>

#include "app/context/table_setup.h"
#include "support/storage_context.h"
#include "support/stored_files.h"

namespace tavo3::test {

void RunContext::openBookings() {
  openBookingTable(app);
}

void RunContext::reopen() {
  table.close();
  openBookingTable(app);
}

void RunContext::sampleSystemData(int km1, int km2, int km3) {
  sys.sourceName(1) = "Kasse 1";
  sys.sourceName(2) = "Kasse 2";
  sys.sourceName(4) = "GIROKONTO";
  sys.rates[0] = Number::integer(km1);
  sys.rates[1] = Number::integer(km2);
  sys.rates[2] = Number::integer(km3);
}

void RunContext::book(Date datum, int quelle, std::string_view text, double brutto, double netto,
                      double bmwst, int mwst) {
  appendBooking(table, datum, quelle, text, brutto, netto, bmwst, mwst);
}

std::vector<StoredBooking> RunContext::stored() {
  table.close();
  const DbfImage img = readDbf(dir.path() / "EA.DBF");
  // The fixed part of a DBF header takes 32 bytes; below that there is no record count to compare
  // with.
  if (img.size < 32) throw std::runtime_error("EA.DBF too short");
  if (img.records.size() != img.count) throw std::runtime_error("EA.DBF record cut short");
  std::vector<StoredBooking> out;
  for (std::size_t i = 0; i < img.records.size(); ++i) {
    // A matching count does not prove whole records, so each one's length is checked before
    // booking(i) splits it at fixed offsets.
    if (img.records[i].size() != kBookingRecordBytes)
      throw std::runtime_error("EA.DBF record cut short");
    const BookingRecord b = img.booking(i);
    out.push_back(StoredBooking{b.flag == '*', b.datum, b.quelle, b.text, b.brutto, b.netto,
                                b.bmwst, b.mwst});
  }
  return out;
}

}  // namespace tavo3::test
