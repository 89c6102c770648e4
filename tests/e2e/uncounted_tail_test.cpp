// A booking past the count EA.DBF's header holds, met at the next start of
// the real program: after a run that ended with ENDE it is no append of the
// program's own, so it is kept in a copy beside the table, the start says so
// and the checker names the booking the table lost; after a kill -9 at a key
// wait it is what the next booking's interrupted append leaves, dropped
// without a word.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::Shop;
using test::TmuxSession;

struct Checked {
  int status = -1;
  std::string out;
};

Checked runChecker(const fs::path& dir) {
  const std::string cmd = std::string(TAVO3_PRUEFEN) + " '" + dir.string() + "' 2>&1";
  Checked c;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return c;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    c.out.append(buf, n);
  const int st = ::pclose(p);
  c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return c;
}

// The rescue copies in `dir`.
std::vector<fs::path> copiesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("EA-GERETTET-", 0) == 0) out.push_back(e.path());
  return out;
}

void prepareShop(const fs::path& dir) {
  SystemData sys;
  sys.sourceName(1) = "Kasse 1";
  test::writeSystemData(dir, sys);
}

TEST(UncountedTailE2E, ABookingTheHeaderDoesNotCountAfterEndeIsKeptAndNamed) {
  test::TempDir dir;
  prepareShop(dir.path());
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(false);
    shop.openFolder(true, 1);
    shop.book("", 'S', "ERLOES", "100", "1");
    shop.book("", 'S', "ZWEITE", "200", "1");
    shop.closeFolder(true);
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }
  // The header loses one from its count (damage, another program).
  std::string table = test::readFile(dir.path() / "EA.DBF");
  ASSERT_EQ(test::readDbf(dir.path() / "EA.DBF").count, 2u);
  table[4] = 1;
  test::writeFile(dir.path() / "EA.DBF", table);

  {
    TmuxSession s(dir.path());
    Shop shop(s);
    ASSERT_TRUE(s.waitFor("VERSION 1.21", 24));
    s.sendKeys({"Space"});
    ASSERT_TRUE(s.waitFor("EA.DBF: nicht gezählte Buchung gesichert als EA-GERETTET-", 21))
        << s.dump();
    EXPECT_TRUE(s.waitFor("Achtung: 1 Buchung wurde außerhalb des Programms geändert.", 19))
        << s.dump();
    s.sendKeys({"Space"});
    shop.atMainMenu();
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }
  // The table holds what its header counted; the copy holds the booking.
  EXPECT_EQ(test::readDbf(dir.path() / "EA.DBF").count, 1u);
  const auto copies = copiesIn(dir.path());
  ASSERT_EQ(copies.size(), 1u);
  const test::DbfImage kept = test::readDbf(copies[0]);
  EXPECT_TRUE(kept.complete());
  ASSERT_EQ(kept.count, 2u);
  EXPECT_EQ(kept.booking(1).text.substr(0, 6), "ZWEITE");

  const Checked c = runChecker(dir.path());
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_NE(c.out.find("beim Start von außen geändert vorgefunden"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("ZWEITE"), std::string::npos) << c.out;
}

TEST(UncountedTailE2E, TheProgramsOwnInterruptedAppendIsDroppedWithoutAWord) {
  test::TempDir dir;
  prepareShop(dir.path());
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(false);
    shop.openFolder(true, 1);
    shop.book("", 'S', "ERLOES", "100", "1");
    // Killed at the key wait after the booking: it and its entry are synced.
    const int pid = test::programIn(dir.path());
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(test::waitGone(dir.path()));
  }
  // What the next booking's append leaves when the kill comes between its
  // record (with the end mark) and the count.
  std::string table = test::readFile(dir.path() / "EA.DBF");
  ASSERT_EQ(table.size(), test::bookingRecordOffset(2) + 1);
  std::string next = table.substr(test::bookingRecordOffset(1), test::kBookingRecordBytes);
  next.replace(next.find("ERLOES"), 6, "NAECHS");
  table.insert(table.size() - 1, next);
  test::writeFile(dir.path() / "EA.DBF", table);

  {
    TmuxSession s(dir.path());
    Shop shop(s);
    // No notice waits for a key: the main menu follows the splash.
    shop.start(false);
    EXPECT_EQ(s.dump().find("gesichert"), std::string::npos) << s.dump();
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }
  EXPECT_TRUE(copiesIn(dir.path()).empty());
  const test::DbfImage after = test::readDbf(dir.path() / "EA.DBF");
  EXPECT_TRUE(after.complete());
  EXPECT_EQ(after.count, 1u);
  const Checked c = runChecker(dir.path());
  EXPECT_EQ(c.status, 0) << c.out;
}

}  // namespace
}  // namespace tavo3
