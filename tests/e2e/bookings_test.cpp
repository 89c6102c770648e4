// The built program in a real terminal: bookings made, refused and deleted as
// a user would, ENDE, and EA.DBF and DAT.MEM read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "books/system_data.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

using test::Shop;
using test::TmuxSession;

// DAT.MEM with one cash register, one account and the rates 0 / 7 / 14.
void writeSystemData(const std::filesystem::path& dir) {
  SystemData sys;
  sys.sourceName(1) = "Kasse 1";
  sys.sourceName(4) = "GIROKONTO";
  test::writeSystemData(dir, sys);
}

TEST(BookingsE2E, IncomeAndExpenseReachTheFile) {
  test::TempDir dir;
  writeSystemData(dir.path());
  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  ASSERT_TRUE(s.waitFor("      Einnahmen      ", 12, 53)) << s.dump();

  // Income: Kasse 1, cash sale of 100.00 at rate 2 (7 %).
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Kasse 1", 11, 49)) << s.dump();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("   N = Neueingabe   ", 11, 53)) << s.dump();
  s.sendText("N");
  ASSERT_TRUE(s.waitFor("Geben Sie neue Daten ein:", 11, 50)) << s.dump();
  s.sendText("010391");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("  BARVERKAUF  ", 10, 47)) << s.dump();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Steuersatz: ", 17, 50)) << s.dump();
  s.sendText("100.00");
  s.sendKeys({"Enter"});
  s.sendText("2");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("      100.00", 14, 20)) << s.dump();
  EXPECT_EQ(s.textAt(7, 27, 8), "01.03.91");
  EXPECT_EQ(s.textAt(11, 12, 10), "BARVERKAUF");
  shop.closeFolder(true);

  // Expense: the account, internal transfer of 50 typed without a sign.
  s.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(s.waitFor("um AUSGÄNGE zu verbuchen:", 6, 48)) << s.dump();
  s.sendKeys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(s.waitFor("GIROKONTO", 8, 13)) << s.dump();
  s.sendText("N");
  ASSERT_TRUE(s.waitFor("oder ohne Minuszeichen", 6, 47)) << s.dump();
  s.sendText("020391");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("      INTERN  ", 12, 47)) << s.dump();
  s.sendText("I");
  ASSERT_TRUE(s.waitFor("Mehrwertstatz: ", 17, 50)) << s.dump();
  s.sendText("50");
  s.sendKeys({"Enter"});
  s.sendText("3");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("      -50.00", 14, 20)) << s.dump();
  shop.closeFolder(false);

  // ENDE is three below Ausgaben.
  s.sendKeys({"Down", "Down", "Down", "Enter"});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 0) << s.stderrText();

  const auto recs = test::readDbf(dir.path() / "EA.DBF").records;
  ASSERT_EQ(recs.size(), 2u);
  // Flag, DATUM, QUELLE, TEXT, BRUTTO, NETTO, BMWST, MWST.
  EXPECT_EQ(recs[0], std::string(" 19910301") + "1" + "BARVERKAUF          " + "      100.00" +
                         "       93.46" + "        6.54" + "2");
  EXPECT_EQ(recs[1], std::string(" 19910302") + "4" + "INTERN              " + "      -50.00" +
                         "      -43.86" + "       -6.14" + "3");
}

// The deletion counter as DAT.MEM holds it after the run.
double savedDeletionCounter(const std::filesystem::path& dir) {
  test::StorageContext c;
  SystemData sys;
  EXPECT_TRUE(loadSystemData(c.environment(), sys, (dir / "DAT.MEM").string()));
  return sys.KZAEHL.value();
}

TEST(BookingsE2E, ExpenseSignsTheTooLargeAmountAndADeletion) {
  test::TempDir dir;
  writeSystemData(dir.path());
  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  ASSERT_TRUE(s.waitFor("      Einnahmen      ", 12, 53)) << s.dump();
  s.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(s.waitFor("um AUSGÄNGE zu verbuchen:", 6, 48)) << s.dump();
  s.sendKeys({"Enter"});
  // The empty folder: the blank end position.
  ASSERT_TRUE(s.waitFor("   N = Neueingabe   ", 11, 53)) << s.dump();
  EXPECT_EQ(s.textAt(7, 27, 8), "        ");
  EXPECT_EQ(s.textAt(14, 20, 12), "        0.00");

  // 100 at rate 2, once without and once with a minus sign.
  for (const char* typed : {"100", "-100"}) {
    s.sendText("N");
    ASSERT_TRUE(s.waitFor("geben werden!", 7, 47)) << s.dump();
    s.sendText("010391");
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("      INTERN  ", 12, 47)) << s.dump();
    s.sendText("I");
    ASSERT_TRUE(s.waitFor("Mehrwertstatz: ", 17, 50)) << s.dump();
    s.sendText(typed);
    s.sendKeys({"Enter"});
    s.sendText("2");
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("     -100.00", 14, 20)) << s.dump();
    // The hint is gone, the folder's own lines are back.
    ASSERT_TRUE(s.waitFor("Mit diesen Funktionen können Sie den", 5, 40)) << s.dump();
    EXPECT_EQ(s.textAt(7, 40, 20), std::string(20, ' '));
  }

  // 100000000.00 has no room as a negative amount: refused, also after Esc.
  s.sendText("N");
  ASSERT_TRUE(s.waitFor("geben werden!", 7, 47)) << s.dump();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("      INTERN  ", 12, 47)) << s.dump();
  s.sendText("I");
  ASSERT_TRUE(s.waitFor("Mehrwertstatz: ", 17, 50)) << s.dump();
  s.sendText("100000000");
  s.sendKeys({"Enter"});
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitForKeyWait()) << s.dump();
  EXPECT_EQ(s.textAt(16, 50, 12), "100000000.00");
  EXPECT_EQ(s.textAt(11, 50, 25), "Geben Sie neue Daten ein:");
  s.sendText("5");
  s.sendKeys({"Enter"});
  s.sendText("1");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("       -5.00", 14, 20)) << s.dump();

  // Delete the newest booking with a small j: the one before it is shown.
  s.sendText("L");
  ASSERT_TRUE(s.waitFor("<J> für Ja / <N> für Nein  ?", 18, 47)) << s.dump();
  s.sendText("j");
  ASSERT_TRUE(s.waitFor("J", 18, 74)) << s.dump();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("     -100.00", 14, 20)) << s.dump();
  EXPECT_EQ(s.textAt(7, 27, 8), "01.03.91");

  shop.closeFolder(false);
  s.sendKeys({"Down", "Down", "Down", "Enter"});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 0) << s.stderrText();

  const std::string expense = std::string("19910301") + "1" + "INTERN              " +
                              "     -100.00" + "      -93.46" + "       -6.54" + "2";
  const auto recs = test::readDbf(dir.path() / "EA.DBF").records;
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0], " " + expense);
  EXPECT_EQ(recs[1], " " + expense);
  // Marked for deletion; its date is the day the test ran.
  EXPECT_EQ(recs[2][0], '*');
  EXPECT_EQ(recs[2].substr(9), std::string("1") + "INTERN              " + "       -5.00" +
                                   "       -5.00" + "        0.00" + "1");
  EXPECT_EQ(savedDeletionCounter(dir.path()), 1);
}

}  // namespace
}  // namespace tavo3
