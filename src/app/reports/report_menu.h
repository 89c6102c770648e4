// The report menu: report kind, source, date range, device and the two
// listing options on one diagram screen; then the report writer, a key, and
// the next report cycle until ZURÜCK.
#pragma once

#include <string>

#include "app/reports/report_writer.h"
#include "base/date.h"
#include "ui/terminal/screen.h"

namespace tavo3 {

struct App;

// reportMenu's own variables. They live as long as reportMenu runs; writeReport works on `sums`.
struct ReportMenuState {
  int kind = 1;               // report kind: 1 cash, 2 account, 3 overall, 4 back, 0 Esc
  ScreenImage savedScreen;    // the screen before a panel or question box
  int source = 1;             // chosen register or account prompt, 0 after Esc
  Date from, to;              // the date range
  int device = 1;             // 1 printer, 2 screen, 0 after Esc
  int listing = 1;            // 1 with internal transfers, 2 turnover only, 0 after Esc
  std::string heading = " ";  // heading of the report
  int totals = 0;             // 1 with totals, 2 bookings only, 0 after Esc / not yet asked
  ReportSums sums;            // dayAfterStart and the sums
};

void reportMenu(App& app);

}  // namespace tavo3
