// The run around the booking table, without a screen: error handlers that
// keep the error line they would show (formed as the program forms it) and
// end as the program's do, a location, today's date, and the booking
// layout's byte positions for checks of EA.DBF. Enough for the companion
// programs' view of the files and for the data tests above storage.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/handlers.h"
#include "books/booking_table.h"
#include "support/stored_files.h"
#include "support/temp_dir.h"

namespace tavo3::test {

// Ends on every failure but a file that cannot be opened, which is passed
// over; `lastLine` is the error line the program would show.
class RecordingHandlers : public ErrorHandlers {
 public:
  void undefError(const Where& w, std::string_view info, std::string_view name) override {
    end(errorLine(w, info, name));
  }
  void miscError(const Where& w, std::string_view info) override { end(errorLine(w, info)); }
  bool openError(const Where&, std::string_view, std::string_view) override { return false; }
  void dbError(const Where& w, std::string_view info) override { lastLine_ = errorLine(w, info); }
  bool printError(const Where& w) override { end(errorLine(w, "printer error")); }
  const std::string& lastLine() const { return lastLine_; }

 private:
  [[noreturn]] void end(std::string line) {
    lastLine_ = line;
    throw ProgramEnd{1, std::move(line)};
  }
  std::string lastLine_;
};

struct StorageContext {
  RecordingHandlers handlers;
  Where where;
  Date today = *Date::fromYmd(2026, 12, 22);
  Environment environment() {
    return Environment{[this]() -> ErrorHandlers& { return handlers; },
                       [this]() -> const Where& { return where; }, [this] { return today; }};
  }
};

// A fresh directory, the storage context and a closed table in it.
class StorageFixture : public ::testing::Test {
 protected:
  Environment environment() { return storage.environment(); }

  TempDir dir;
  StorageContext storage;
  RecordingHandlers& handlers = storage.handlers;
  Where& where = storage.where;
  BookingTable table{storage.environment()};
};

// A new EA.DBF of the given fields with its date index, open in `table`;
// `add` appends a record of the booking layout's first four fields.
class NewTableFixture : public StorageFixture {
 protected:
  explicit NewTableFixture(const std::vector<FieldDef>& fields) : fields_(fields) {}
  void SetUp() override {
    ASSERT_TRUE(table.create("EA.DBF", fields_));
    ASSERT_TRUE(table.buildIndex("EADAT.NTX"));
  }
  void add(BookingTable& t, Date d, std::string_view text, int quelle = 1, double brutto = 0);
  void add(Date d, std::string_view text, int quelle = 1, double brutto = 0) {
    add(table, d, text, quelle, brutto);
  }

 private:
  const std::vector<FieldDef>& fields_;
};

// Appends a booking with these stored values to a table of the booking
// layout; it stays the current record.
void appendBooking(BookingTable& t, Date datum, int quelle, std::string_view text, double brutto,
                   double netto, double bmwst, int mwst);

}  // namespace tavo3::test
