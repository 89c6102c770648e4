// A DAT.MEM the program does not wholly understand, met by the real program
// in a real terminal: the notice right after the splash, the file kept on
// the answer lit first, replaced on JA with the old bytes kept beside it,
// and a next start that understands everything and asks nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "books/system_data.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::Shop;
using test::TmuxSession;

// An earlier run's twelve entries with an impossible VAT rate, and after them
// an entry of a type the format does not have.
std::string doubtfulFile() {
  SystemData earlier;
  earlier.sourceName(1) = "Kasse 1";
  earlier.rates[1] = Number(250, 4, 1);
  earlier.KZAEHL = Number::integer(5);
  std::string unknown(32, '\0');
  unknown.replace(0, 4, "KNEU");
  unknown[11] = '\xC1';
  std::string bytes = systemDataBytes(earlier);
  bytes.insert(bytes.size() - 1, unknown + "????");
  return bytes;
}

void expectNoNotice(TmuxSession& s) {
  const auto lines = s.capture();
  for (int r = 18; r <= 21; ++r)
    EXPECT_EQ(lines[static_cast<std::size_t>(r)].find("DAT.MEM"), std::string::npos) << r;
}

// Starts the program and answers the notice with `key`; then ENDE.
void startAnswerAndEnd(TmuxSession& s, const char* key) {
  Shop shop(s);
  ASSERT_TRUE(s.waitFor("VERSION 1.21", 24, 9)) << s.dump();
  s.sendKeys({"Space"});
  ASSERT_TRUE(s.waitFor("DAT.MEM enthält etwas, das tavo3 nicht versteht:", 18, 9)) << s.dump();
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_EQ(s.textAt(19, 9, 51), "KM2 = 250 ist kein möglicher Steuersatz; es gilt 7.");
  EXPECT_EQ(s.textAt(20, 9, 71),
            "Eintrag 13 ist von unbekannter Art; was ab dort steht, blieb ungelesen.");
  EXPECT_EQ(s.textAt(21, 9, 52), "Bei JA hebt ENDE die alte Datei als DAT.MEM.ALT auf.");
  EXPECT_EQ(s.textAt(23, 10, 58), "Darf ENDE DAT.MEM durch das Verstandene ersetzen ? JA NEIN");
  s.sendKeys({key});
  ASSERT_TRUE(s.waitFor("Wählen Sie einen Bereich:", 9, 49)) << s.dump();
  shop.settle();
  expectNoNotice(s);
}

TEST(SystemDataNoticeE2E, KeptOnTheFirstAnswerReplacedOnJa) {
  test::TempDir dir;
  const std::string old = doubtfulFile();
  test::writeFile(dir.path() / "DAT.MEM", old);

  {  // Enter takes NEIN, lit first: ENDE leaves the file and says why.
    TmuxSession s(dir.path());
    ASSERT_NO_FATAL_FAILURE(startAnswerAndEnd(s, "Enter"));
    EXPECT_EQ(Shop(s).ende(), 1);
    EXPECT_EQ(s.stderrText(),
              "DAT.MEM enthält etwas, das tavo3 nicht versteht, und bleibt darum unverändert; die "
              "Systemdaten wurden nicht gespeichert.\n");
    EXPECT_EQ(readFile(dir.path() / "DAT.MEM"), old);
    EXPECT_FALSE(fs::exists(dir.path() / "DAT.MEM.ALT"));
  }
  {  // J: ENDE keeps the old bytes beside the file, then replaces it.
    TmuxSession s(dir.path());
    ASSERT_NO_FATAL_FAILURE(startAnswerAndEnd(s, "J"));
    EXPECT_EQ(Shop(s).ende(), 0);
    EXPECT_EQ(s.stderrText(), "Die bisherige DAT.MEM ist als DAT.MEM.ALT aufbewahrt.\n");
    EXPECT_EQ(readFile(dir.path() / "DAT.MEM.ALT"), old);
    auto mem = test::readMem(dir.path() / "DAT.MEM");
    EXPECT_EQ(mem.size(), 12u);
    EXPECT_EQ(mem["KAS1"].text(), "Kasse 1");
    EXPECT_EQ(mem["KM2"].number(), 7);
    EXPECT_EQ(mem["KZAEHL"].number(), 5);
  }
  {  // The next start understands everything: no notice, straight to the menu.
    TmuxSession s(dir.path());
    ASSERT_TRUE(s.waitFor("VERSION 1.21", 24, 9)) << s.dump();
    s.sendKeys({"Space"});
    ASSERT_TRUE(s.waitFor("Wählen Sie einen Bereich:", 9, 49)) << s.dump();
    Shop shop(s);
    shop.settle();
    expectNoNotice(s);
    EXPECT_EQ(shop.ende(), 0);
    EXPECT_EQ(s.stderrText(), "");
    EXPECT_EQ(readFile(dir.path() / "DAT.MEM.ALT"), old) << "the kept copy is never removed";
  }
}

}  // namespace
}  // namespace tavo3
