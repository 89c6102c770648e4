// The context of a run for the report tests: a terminal that keeps the
// screen as it stood at every key wait, a fake printer, the booking table in
// a temporary directory, and a reading of printer bytes as paper.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/app.h"
#include "data/system_data.h"
#include "engine/devices/printer_port.h"
#include "engine/storage/table.h"
#include "engine/terminal/console.h"
#include "engine/terminal/screen.h"
#include "errors/error_handlers.h"
#include "reports/report_writer.h"
#include "support/app_fixture.h"
#include "support/fake_printer_port.h"
#include "support/printed_rows.h"
#include "support/recording_tone.h"
#include "support/scripted_terminal.h"
#include "toolkit/colors.h"

namespace tavo3::test {

// Keeps the screen shown at each key wait (timed or not).
class RecordingTerminal : public ScriptedTerminal {
 public:
  std::optional<Key> readKey(int timeoutMs) override {
    atKey.push_back(shown());
    return ScriptedTerminal::readKey(timeoutMs);
  }
  std::vector<Screen> atKey;
};

// Printer bytes laid out as pages of rows: CR LF is a new row, CR goes back
// to column 0 (later bytes overwrite), FF starts a new page.
using Page = std::vector<std::string>;
std::vector<Page> paper(std::string_view bytes);
// The text at (r, c) of a page, blanks where nothing was printed.
std::string paperAt(const Page& page, int r, int c, int len);

Date ymd(int y, int m, int d);

// Trailing blanks removed.
std::string trimmed(std::string s);
// The texts of the booking lines from row 4 down to the first row without a
// date: on a screen page (UTF-8) and on a printed page.
std::vector<std::string> listedTexts(const Screen& s);
std::vector<std::string> listedTexts(const Page& p);

class ReportFixture : public ::testing::Test {
 protected:
  ReportFixture();
  ~ReportFixture() override;

  // Appends a booking with these stored values.
  void book(Date datum, int quelle, std::string_view text, double brutto, double netto,
            double bmwst, int mwst);
  // `count` bookings of QUELLE 1 on one day, texts "POSTEN 1" ...
  void bookMany(int count, Date datum, double brutto);
  // Marks every booking deleted (they are invisible from then on).
  void removeBookings();

  void runReport(int listingCode, int deviceCode, int totalsCode, Date fromDay, Date toDay,
                 const std::string& headingText = "TESTKASSE");

  // The screen at the n-th key wait, as UTF-8.
  std::string keyText(std::size_t n, int r, int c, int len) const;
  std::string keyRow(std::size_t n, int r) const;

  TempDir dir;
  RecordingTerminal term;
  Console con{term, term};
  ColorRoles roles;
  RecordingTone tone;
  ProgramHandlers handlers{con, roles, tone};
  SystemData sys;
  Table table{con.environment()};
  App app{con, table, sys, roles, tone};
  FakePrinterPort port;
  ReportSums state;
};

}  // namespace tavo3::test
