// The run's context for the report tests: the booking table open, sample
// system data, the fake printer connected, and a reading of printer bytes as
// paper.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/reports/report_writer.h"
#include "base/date.h"
#include "support/printed_rows.h"
#include "support/run_context.h"
#include "ui/terminal/screen.h"

namespace tavo3::test {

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

class ReportFixture : public RunFixture {
 protected:
  ReportFixture();

  // `count` bookings of QUELLE 1 on one day, texts "POSTEN 1" ...
  void bookMany(int count, Date datum, double brutto);
  // Marks every booking deleted (they are invisible from then on).
  void removeBookings();

  void runReport(int listingCode, int deviceCode, int totalsCode, Date fromDay, Date toDay,
                 const std::string& headingText = "TESTKASSE");

  // The screen at the n-th key wait, as UTF-8.
  std::string keyText(std::size_t n, int r, int c, int len) const;
  std::string keyRow(std::size_t n, int r) const;

  ReportSums state;
};

}  // namespace tavo3::test
