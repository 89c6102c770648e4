// End to end: the organisation data typed into the real program in a real
// terminal, saved at ENDE, and read back from DAT.MEM byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3::test {
namespace {

TEST(OrganisationEndToEnd, RegistersAccountsAndRatesReachDatMem) {
  TempDir dir;
  TmuxSession s(dir.path());
  // First run: the notice, then the menu on "Organisationsdaten".
  Shop shop(s);
  shop.start(true);
  ASSERT_TRUE(s.waitFor("Organisationsdaten", 15, 54)) << s.dump();
  s.sendKeys({"Enter"});

  ASSERT_TRUE(s.waitFor("MWST-Sätze", 15, 60)) << s.dump();
  s.sendText("K");
  ASSERT_TRUE(s.waitFor("KASSEN", 7, 14)) << s.dump();
  s.sendText("2");
  s.sendKeys({"Enter"});

  ASSERT_TRUE(s.waitFor("  Konten  ", 14, 60)) << s.dump();
  s.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(s.waitFor("KONTEN", 7, 14)) << s.dump();
  s.sendText("2");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Bezeichnung Konto 1 :", 17, 11)) << s.dump();
  s.sendText("Sparkasse Köln");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Bezeichnung Konto 2 :", 17, 11)) << s.dump();
  s.sendText("postbank");
  s.sendKeys({"Enter"});

  ASSERT_TRUE(s.waitFor("MWST-Sätze", 15, 60)) << s.dump();
  s.sendText("M");
  ASSERT_TRUE(s.waitFor("MEHRWERTSTEUER", 7, 14)) << s.dump();
  s.sendText("5.5");
  s.sendKeys({"Enter"});
  s.sendText("7");
  s.sendKeys({"Enter"});
  s.sendText("19");
  s.sendKeys({"Enter"});

  ASSERT_TRUE(s.waitFor("MWST-Sätze", 15, 60)) << s.dump();
  s.sendText("Z");
  // Back in the main menu with the bar on "Organisationsdaten": one down is ENDE.
  ASSERT_TRUE(s.waitFor("ist Ihr Arbeitsbereich!", 6, 48)) << s.dump();
  s.sendKeys({"Down", "Enter"});
  ASSERT_EQ(s.waitExit(), 0) << s.dump();

  auto mem = readMem(dir.path() / "DAT.MEM");
  ASSERT_EQ(mem.size(), 12u);
  EXPECT_EQ(mem["KAS1"].text(), "Kasse 1");
  EXPECT_EQ(mem["KAS2"].text(), "Kasse 2");
  EXPECT_EQ(mem["KAS3"].text(), "");
  EXPECT_EQ(mem["KON1"].text(), "SPARKASSE K\x94LN      ");
  EXPECT_EQ(mem["KON2"].text(), "POSTBANK            ");
  EXPECT_EQ(mem["KON1"].data.size(), 21u);
  for (const char* empty : {"KON3", "KON4", "KON5"})
    EXPECT_EQ(mem[empty].data, std::string(1, '\0'));
  const std::pair<const char*, double> rates[] = {{"KM1", 5.5}, {"KM2", 7}, {"KM3", 19}};
  for (auto [name, value] : rates) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mem[name].type, 'N');
    EXPECT_DOUBLE_EQ(mem[name].number(), value);
    EXPECT_EQ(mem[name].width, 12);
    EXPECT_EQ(mem[name].decimals, 1);
  }
}

}  // namespace
}  // namespace tavo3::test
