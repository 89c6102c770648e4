// A journal line altered above the last one, met by the real program in a
// real terminal: the start goes on as usual, and the check of the whole
// chain tells it at the next key wait, naming the line; the journal stays
// as it is and the main menu comes back after the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "books/system_data.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::Shop;
using test::TmuxSession;

TEST(JournalCheckE2E, ALineAlteredInTheMiddleIsToldAtTheNextKeyWait) {
  test::TempDir dir;
  test::writeSystemData(dir.path(), test::oneRegister());
  test::writeBookings(dir.path(), test::earlierBookings());
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(false);
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }
  // Two takeovers, the start and the end: the first takeover's text changed.
  std::string journal = test::readFile(dir.path() / "EAPROT.LOG");
  const std::size_t at = journal.find("BARVERKAUF");
  ASSERT_NE(at, std::string::npos);
  ASSERT_LT(at, journal.find('\n'));
  journal.replace(at, 10, "BARVERKAUX");
  test::writeFile(dir.path() / "EAPROT.LOG", journal);

  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "the next start" : "the first start after the change");
    TmuxSession s(dir.path());
    Shop shop(s);
    ASSERT_TRUE(s.waitFor("VERSION 1.21", 24));
    s.sendKeys({"Space"});
    ASSERT_TRUE(
        s.waitFor("Achtung: Das Änderungsprotokoll EAPROT.LOG ist in Zeile 1 beschädigt:", 19, 7))
        << s.dump();
    EXPECT_TRUE(s.waitFor("der Prüfwert passt nicht zum Inhalt der Zeile (geändert?)", 20, 7))
        << s.dump();
    EXPECT_TRUE(s.waitFor("Weiter mit einer Taste.", 23, 7)) << s.dump();
    s.sendKeys({"Space"});
    // The main menu as it stood before, and told only once in a run.
    shop.atMainMenu();
    EXPECT_EQ(s.dump().find("beschädigt"), std::string::npos) << s.dump();
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }
  // Nothing was rewritten: the altered line is still there, the runs'
  // entries appended after it.
  const std::string after = test::readFile(dir.path() / "EAPROT.LOG");
  EXPECT_EQ(after.compare(0, journal.size(), journal), 0);
  EXPECT_GT(after.size(), journal.size());
}

}  // namespace
}  // namespace tavo3
