// The data directory as others may leave it while the real program runs: a
// link planted where the old program put its temporary file, a DAT.MEM with
// a mode of its own, EA.DBF deleted under an open folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::BookingSpec;
using test::oneRegister;
using test::readFile;
using test::Shop;
using test::TmuxSession;

// Kasse 1 and two of its bookings from an earlier run.
const std::vector<BookingSpec>& kEarlier = test::earlierBookings();

TEST(HostileFilesE2E, ALinkPlantedBeforeEndeIsNotFollowed) {
  test::TempDir dir;
  test::writeSystemData(dir.path(), oneRegister());
  test::writeBookings(dir.path(), kEarlier);
  test::writeFile(dir.path() / "victim", "precious");
  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  // Where the program once wrote DAT.MEM before renaming it: its pid and a
  // counter. Links there to a file the user can write.
  const int pid = test::programIn(dir.path());
  ASSERT_GT(pid, 0);
  for (int n = 0; n < 4; ++n)
    fs::create_symlink(
        "victim", dir.path() / ("DAT.MEM.tmp" + std::to_string(pid) + "-" + std::to_string(n)));
  ASSERT_EQ(shop.ende(), 0) << s.dump() << s.stderrText();
  EXPECT_EQ(readFile(dir.path() / "victim"), "precious");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "DAT.MEM")));
  EXPECT_EQ(test::readMem(dir.path() / "DAT.MEM").at("KAS1").text(), "Kasse 1");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tavo3-"), std::string::npos) << e.path();
}

TEST(HostileFilesE2E, DatMemKeepsItsModeAfterEnde) {
  test::TempDir dir;
  test::writeSystemData(dir.path(), oneRegister());
  test::writeBookings(dir.path(), kEarlier);
  const fs::path mem = dir.path() / "DAT.MEM";
  ASSERT_EQ(::chmod(mem.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(mem.c_str(), &before), 0);
  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  ASSERT_EQ(shop.ende(), 0) << s.dump() << s.stderrText();
  struct stat after {};
  ASSERT_EQ(::stat(mem.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "DAT.MEM was not rewritten";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST(HostileFilesE2E, EaDbfDeletedWhileAFolderIsOpenIsSavedBesideIt) {
  test::TempDir dir;
  test::writeSystemData(dir.path(), oneRegister());
  test::writeBookings(dir.path(), kEarlier);
  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  shop.openFolder(true, 1);
  shop.book("050391", 'B', "", "119", "3");
  ASSERT_EQ(shop.shownDate(), "05.03.91");
  fs::remove(dir.path() / "EA.DBF");
  s.sendText("-");  // a step back: the next key wait finds the file gone
  ASSERT_EQ(s.waitExit(), 1) << s.dump();
  const std::string err = s.stderrText();
  EXPECT_NE(err.find("EA.DBF von außen verändert, Tabelle gesichert als EA-GERETTET-"),
            std::string::npos)
      << err;
  EXPECT_EQ(test::crashSigns(err), "");
  std::vector<fs::path> saved;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("EA-GERETTET-", 0) == 0) saved.push_back(e.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(err.find(saved[0].filename().string()), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir.path() / "EA.DBF"));
  const test::DbfImage img = test::readDbf(saved[0]);
  EXPECT_TRUE(img.complete());
  ASSERT_EQ(img.count, 3u);
  EXPECT_EQ(img.booking(2).datum, "19910305");
  EXPECT_EQ(img.booking(2).brutto, "      119.00");
}

}  // namespace
}  // namespace tavo3
