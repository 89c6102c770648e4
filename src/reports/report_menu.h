// The report menu: report kind, source, date range, device and the two
// listing options on one diagram screen; then the report writer, a key, and
// the next report cycle until ZURÜCK.
#pragma once

#include <string>

#include "engine/terminal/screen.h"
#include "engine/values/date.h"
#include "reports/report_writer.h"

namespace tavo3 {

struct App;

// reportMenu's own variables. They live as long as reportMenu runs; writeReport works on `wir`.
struct ReportMenuState {
  int MERKUR = 1;            // report kind: 1 cash, 2 account, 3 overall, 4 back, 0 Esc
  ScreenImage VENUS;         // the screen before a panel or question box
  int ERDE = 1;              // chosen register or account prompt, 0 after Esc
  Date MARS, JUPI;           // the date range
  int SATURN = 1;            // 1 printer, 2 screen, 0 after Esc
  int URANUS = 1;            // 1 with internal transfers, 2 turnover only, 0 after Esc
  std::string NEPTUN = " ";  // heading of the report
  int DAIMOS = 0;            // 1 with totals, 2 bookings only, 0 after Esc / not yet asked
  ReportSums wir;            // PHOBOS and the sums
};

void reportMenu(App& app);

}  // namespace tavo3
