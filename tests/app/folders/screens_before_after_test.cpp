// The folder screens against those of the build before the cash balance
// row: on a cash register only row 20 of the right panel may differ, on an
// account nothing. The screens of the earlier build are kept in
// tests/fixtures/screens_before; this file built in such a tree with
// TAVO3_WRITE_SCREENS=<dir> writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/folders/booking_fixture.h"
#include "app/folders/folders.h"
#include "support/screen_dump.h"
#include "support/temp_dir.h"

#if __has_include("journal/cash_balance.h")
#define TAVO3_HAS_BALANCES 1
#include "journal/cash_balance.h"
#endif

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

struct Scenario {
  const char* name;
  bool expense;
  int downs;              // in the source menu: 0 register 1, 3 the account
  std::set<int> changed;  // rows that may differ
};

const Scenario kScenarios[] = {
    {"income_register", false, 0, {20}},
    {"expense_register", true, 0, {20}},
    {"income_account", false, 3, {}},
};

class ScreensBeforeAfter : public BookingFixture, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ScreensBeforeAfter, DifferOnlyInTheBalanceRow) {
  const Scenario& s = GetParam();
  seed("19910301", 1, "ERSTE", 10, 9.35, 0.65, 1);
  seed("19910305", 1, "ZWEITE", 20, 18.69, 1.31, 1);
  seed("19910304", 1, "AUSGABE", -50, -46.73, -3.27, 1);
  seed("19910302", 4, "BANK", 70, 65.42, 4.58, 1);
#ifdef TAVO3_HAS_BALANCES
  CashBalances balances;
  balances.addTable(table);
  app.balances = &balances;
#endif
  // The folder as opened, after one leaf forward, and on the blank end
  // position after a date search that finds nothing.
  source(s.downs).snapshot().keys("+").snapshot().keys("D").key(Key::kCtrlY).keys("010190");
  enter().snapshot().leave();
  s.expense ? runAUS() : runEIN();
  ASSERT_EQ(term.marked().size(), 3u);
  for (std::size_t i = 0; i < term.marked().size(); ++i) {
    SCOPED_TRACE(i);
    const std::string file = std::string(s.name) + "_" + std::to_string(i) + ".txt";
    const std::string now = screenDumpText(term.marked()[i]);
    if (const char* out = std::getenv("TAVO3_WRITE_SCREENS")) {
      writeFile(fs::path(out) / file, now);
      continue;
    }
    const ScreenRows before =
        parseScreenDump(readFile(fs::path(TAVO3_FIXTURES) / "screens_before" / file));
    const ScreenRows after = screenRows(term.marked()[i]);
    ASSERT_EQ(before.text.size(), static_cast<std::size_t>(kRows));
    ASSERT_EQ(before.attrs.size(), static_cast<std::size_t>(kRows));
    for (int r = 0; r < kRows; ++r) {
      if (s.changed.count(r)) continue;
      EXPECT_EQ(after.text[r], before.text[r]) << "row " << r;
      EXPECT_EQ(after.attrs[r], before.attrs[r]) << "row " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, ScreensBeforeAfter, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace tavo3::test
