// RunContext: the whole context of a run (App) on the screen context: system
// data and a table in the fresh directory. Optional parts: the booking table
// opened as the program opens it, sample system data, bookings appended and
// EA.DBF read back record by record.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context/app.h"
#include "base/date.h"
#include "books/system_data.h"
#include "storage/table.h"
#include "support/screen_context.h"
#include "support/storage_context.h"

namespace tavo3::test {

// One record of EA.DBF as its bytes stand in the file.
struct StoredBooking {
  bool deleted = false;
  std::string datum, quelle, text, brutto, netto, bmwst, mwst;
};

struct RunContext : ScreenContext {
  explicit RunContext(bool color = true) : ScreenContext(color) {}

  // --- optional parts
  // EA.DBF and EADAT.NTX opened (made when missing) as at the program's start.
  void openBookings();
  // Closes and opens the table again, as a new run of the program would.
  void reopen();
  // The names of two cash registers and one account, and the three rates.
  void sampleSystemData(int km1, int km2, int km3);
  // Appends a booking with these stored values; it stays the current record.
  void book(Date datum, int quelle, std::string_view text, double brutto, double netto,
            double bmwst, int mwst);
  // Closes the table and reads EA.DBF.
  std::vector<StoredBooking> stored();

  SystemData sys;
  BookingTable table{con.environment()};
  App app{con, table, sys, roles, tone};
};

// The run's context as a test fixture.
class RunFixture : public ::testing::Test, public RunContext {};

}  // namespace tavo3::test
