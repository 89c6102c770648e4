// A change interrupted at the selector, after a new amount was typed and
// left: by the terminal closing and by kill -9. The booking in the file, and
// after a second start, is consistent: its old amounts or its new ones,
// never the new gross amount beside the old net and VAT amounts.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <tuple>

#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

using test::BookingRecord;
using test::Shop;
using test::TmuxSession;

enum class Interruption { HangUp, Kill };
void PrintTo(Interruption i, std::ostream* os) {
  *os << (i == Interruption::HangUp ? "HangUp" : "Kill");
}

using Amounts = std::tuple<std::string, std::string, std::string, std::string>;
Amounts amountsOf(const BookingRecord& b) {
  return {b.brutto, b.netto, b.bmwst, b.mwst};
}
// 100.00 at 7 %, and the 250.00 typed into the change at the same rate.
const Amounts kOld{"      100.00", "       93.46", "        6.54", "1"};
const Amounts kNew{"      250.00", "      233.64", "       16.36", "1"};

class InterruptedChange : public ::testing::TestWithParam<Interruption> {};

TEST_P(InterruptedChange, LeavesTheBookingConsistent) {
  test::TempDir dir;
  SystemData sys;
  sys.sourceName(1) = "Kasse 1";
  sys.rates[0] = Number::integer(7);
  test::writeSystemData(dir.path(), sys);
  test::writeBookings(dir.path(), {{1991, 3, 1, 1, "ALT", 100.0, 93.46, 6.54, 1}});
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(false);
    shop.openFolder(true, 1);
    s.sendText("V");
    ASSERT_TRUE(s.waitFor("Mehrwertstatz: ", 16, 50)) << s.dump();
    shop.settle();
    s.sendKeys({"Enter"});
    s.sendKeys({"Enter"});
    s.sendText("250");
    s.sendKeys({"Enter"});
    // The amount is left and shown as stored; the selector waits for a key.
    ASSERT_TRUE(s.waitFor("      250.00", 15, 50)) << s.dump();
    shop.settle();
    if (GetParam() == Interruption::HangUp) {
      ASSERT_TRUE(test::hangUpTerminal(dir.path()));
      ASSERT_TRUE(test::waitGone(dir.path())) << "the program outlived its terminal";
      // It ended by itself, with the status of an end by signal or lost
      // terminal, before the shell that started it.
      EXPECT_EQ(s.waitExit(), 1);
    } else {
      s.signal(SIGKILL);
      ASSERT_EQ(s.waitExit(), 128 + SIGKILL) << s.dump();
    }
    EXPECT_EQ(test::crashSigns(s.stderrText()), "");
  }
  const test::DbfImage img = test::readDbf(dir.path() / "EA.DBF");
  ASSERT_EQ(img.records.size(), 1u);
  const Amounts left = amountsOf(img.booking(0));
  EXPECT_TRUE(left == kOld || left == kNew)
      << img.booking(0).brutto << img.booking(0).netto << img.booking(0).bmwst;

  // The second start shows that booking and ends in good order.
  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  shop.openFolder(true, 1);
  EXPECT_EQ(shop.shownAmount(), std::get<0>(left));
  shop.closeFolder(true);
  ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  const test::DbfImage closed = test::readDbf(dir.path() / "EA.DBF");
  EXPECT_TRUE(closed.complete());
  ASSERT_EQ(closed.records.size(), 1u);
  EXPECT_EQ(amountsOf(closed.booking(0)), left);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedChange,
                         ::testing::Values(Interruption::HangUp, Interruption::Kill),
                         [](const auto& p) {
                           return std::string(p.param == Interruption::HangUp ? "HangUp" : "Kill");
                         });

}  // namespace
}  // namespace tavo3
