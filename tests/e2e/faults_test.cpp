// Faults a shop owner meets with the real program in a real terminal: the
// process killed, the terminal closed, a second program in the same
// directory, read-only files and a full disk. What must hold every time: no
// confirmed booking is lost, no file is damaged or cut short, and a program
// that cannot go on says so in a clear line.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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
using test::DbfImage;
using test::oneRegister;
using test::readDbf;
using test::readFile;
using test::Shop;
using test::TmuxSession;

// Kasse 1 and two of its bookings from an earlier run.
const std::vector<BookingSpec>& kEarlier = test::earlierBookings();

// Sets the header's date of last change to 1.3.91, so that a test sees
// whether the program brought it up to date.
void ageHeader(const fs::path& dbf) {
  std::string b = readFile(dbf);
  b[1] = 91, b[2] = 3, b[3] = 1;
  test::writeFile(dbf, b);
}

void expectTodayInHeader(const DbfImage& img) {
  int yy = 0, mm = 0, dd = 0;
  test::todayForHeader(yy, mm, dd);
  EXPECT_EQ(img.yy, yy);
  EXPECT_EQ(img.mm, mm);
  EXPECT_EQ(img.dd, dd);
}

// The files of the directory, name to bytes (for "nothing changed").
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out.emplace_back(e.path().filename().string(), readFile(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

// Killed with SIGKILL right after a new booking is shown: nothing gets the
// chance to close the table, and yet the booking and the index survive.
TEST(FaultsE2E, KilledRightAfterABookingKeepsItAndTheIndex) {
  test::TempDir dir;
  test::writeSystemData(dir.path(), oneRegister());
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(false);
    shop.openFolder(true, 1);
    shop.book("050391", 'B', "", "119", "3");
    shop.book("010391", 'S', "Trinkgeld", "5", "1");
    ASSERT_EQ(shop.shownDate(), "01.03.91");
    s.signal(SIGKILL);
    ASSERT_EQ(s.waitExit(), 128 + SIGKILL) << s.dump();
  }
  const DbfImage killed = readDbf(dir.path() / "EA.DBF");
  ASSERT_EQ(killed.count, 2u);
  ASSERT_EQ(killed.records.size(), 2u) << "the header counts records the file does not hold";
  EXPECT_EQ(killed.booking(0).datum, "19910305");
  EXPECT_EQ(killed.booking(1).text, "TRINKGELD           ");
  EXPECT_EQ(killed.booking(1).brutto, "        5.00");

  // The second start shows both, in date order, through the index.
  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  shop.openFolder(true, 1);
  EXPECT_EQ(shop.shownDate(), "05.03.91");
  shop.command('-');
  EXPECT_EQ(shop.shownDate(), "01.03.91");
  EXPECT_EQ(shop.shownText(), "TRINKGELD           ");
  shop.command('-');
  EXPECT_EQ(shop.shownDate(), "05.03.91");
  shop.closeFolder(true);
  ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  const DbfImage closed = readDbf(dir.path() / "EA.DBF");
  EXPECT_TRUE(closed.complete());
  EXPECT_EQ(closed.count, 2u);
}

// The terminal closed while a folder is open: the program ends in good order,
// with the new booking in the file and the header and end mark up to date.
TEST(FaultsE2E, TerminalClosedInAFolderEndsInGoodOrder) {
  test::TempDir dir;
  test::writeSystemData(dir.path(), oneRegister());
  test::writeBookings(dir.path(), kEarlier);
  ageHeader(dir.path() / "EA.DBF");
  const std::string datMem = readFile(dir.path() / "DAT.MEM");

  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  shop.openFolder(true, 1);
  EXPECT_EQ(shop.shownDate(), "04.03.91");
  shop.book("030391", 'B', "", "228", "3");
  ASSERT_TRUE(test::hangUpTerminal(dir.path()));
  ASSERT_TRUE(test::waitGone(dir.path())) << "the program outlived its terminal";
  EXPECT_EQ(s.waitExit(), 1);

  const std::string err = s.stderrText();
  EXPECT_EQ(test::crashSigns(err), "");
  // Whether the hang-up or the lost input is seen first, nobody reads a line
  // on a closed terminal: only the files tell.
  const DbfImage img = readDbf(dir.path() / "EA.DBF");
  EXPECT_TRUE(img.complete()) << "size " << img.size << ", count " << img.count;
  ASSERT_EQ(img.count, 3u);
  expectTodayInHeader(img);
  EXPECT_EQ(img.booking(2).datum, "19910303");
  EXPECT_EQ(img.booking(2).netto, "      200.00");
  // Only ENDE saves the system data.
  EXPECT_EQ(readFile(dir.path() / "DAT.MEM"), datMem);
}

// A second program in the same directory: the first holds the table, so the
// second cannot use it and ends with a clear line; the first goes on.
TEST(FaultsE2E, SecondProgramInTheSameDirectoryEndsClearly) {
  test::TempDir dir;
  test::writeSystemData(dir.path(), oneRegister());
  test::writeBookings(dir.path(), kEarlier);

  TmuxSession first(dir.path());
  Shop owner(first);
  owner.start(false);
  owner.openFolder(true, 1);
  const auto before = snapshot(dir.path());

  TmuxSession second(dir.path(), {{"TAVO3_PRINTER", (dir.path() / "second.out").string()}});
  Shop intruder(second);
  // It passes over the table it cannot open and ends at once, before it
  // could overwrite anything of the first run's.
  ASSERT_TRUE(second.waitFor("VERSION 1.21", 24, 9)) << second.dump();
  second.sendKeys({"Space"});
  auto status = second.waitExit();
  ASSERT_TRUE(status.has_value()) << "the second program still runs:\n" << second.dump();
  EXPECT_EQ(*status, 1);
  const std::string err = second.stderrText();
  EXPECT_EQ(test::crashSigns(err), "");
  EXPECT_EQ(err,
            "EA.DBF wird gerade von einem anderen tavo3 benutzt; dieses tavo3 endet ohne "
            "Änderungen.\n");
  EXPECT_TRUE(snapshot(dir.path()) == before) << "the second program changed the files";

  // The first goes on and saves.
  ASSERT_TRUE(first.running());
  owner.book("060391", 'B', "", "10", "1");
  owner.closeFolder(true);
  ASSERT_EQ(owner.ende(), 0) << first.stderrText();
  const DbfImage img = readDbf(dir.path() / "EA.DBF");
  EXPECT_TRUE(img.complete());
  ASSERT_EQ(img.count, 3u);
  EXPECT_EQ(img.booking(2).datum, "19910306");
}

// Files of an earlier run in `dir`: DAT.MEM with Kasse 1, EA.DBF with these
// bookings and the index the program built for them.
void earlierRun(const fs::path& dir, const std::vector<BookingSpec>& bookings) {
  test::writeSystemData(dir, oneRegister());
  test::writeBookings(dir, bookings);
  TmuxSession s(dir, {{"TAVO3_PRINTER", "/dev/null"}});
  Shop shop(s);
  shop.start(false);
  ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  ASSERT_TRUE(fs::exists(dir / "EADAT.NTX"));
}

// A directory where nothing can be created or renamed: bookings go into the
// existing table in place, but the system data cannot be replaced, which ENDE
// says instead of ending as if all were saved.
TEST(FaultsE2E, ReadOnlyDirectoryKeepsBookingsAndSaysDatMemWasNotSaved) {
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(earlierRun(dir.path(), kEarlier));
  const std::string datMem = readFile(dir.path() / "DAT.MEM");
  test::Immutable readOnly(dir.path());
  if (!readOnly.ok())
    GTEST_SKIP() << "cannot make a directory read-only for root here: " << readOnly.why();

  TmuxSession s(dir.path(), {{"TAVO3_PRINTER", "/dev/null"}});
  Shop shop(s);
  shop.start(false);
  shop.openFolder(true, 1);
  shop.book("060391", 'B', "", "10", "1");
  shop.closeFolder(true);
  auto status = shop.ende();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(s.stderrText(),
            "DAT.MEM konnte nicht geschrieben werden; die Systemdaten wurden nicht gespeichert.\n");
  EXPECT_EQ(readFile(dir.path() / "DAT.MEM"), datMem);
  const DbfImage img = readDbf(dir.path() / "EA.DBF");
  EXPECT_TRUE(img.complete());
  ASSERT_EQ(img.count, 3u);
  EXPECT_EQ(img.booking(2).datum, "19910306");
}

// A fresh directory that is read-only: nothing can be created. The program
// passes over the table it could not create, and ENDE says that the system
// data was not saved; nothing is left behind.
TEST(FaultsE2E, ReadOnlyFreshDirectoryEndsWithAClearLine) {
  test::TempDir dir;
  test::Immutable readOnly(dir.path());
  if (!readOnly.ok())
    GTEST_SKIP() << "cannot make a directory read-only for root here: " << readOnly.why();
  TmuxSession s(dir.path(), {{"TAVO3_PRINTER", "/dev/null"}});
  Shop shop(s);
  shop.start(true);
  auto status = shop.ende();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(s.stderrText(),
            "DAT.MEM konnte nicht geschrieben werden; die Systemdaten wurden nicht gespeichert.\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A table that cannot be opened for writing: passed over at the start, and
// the first step that needs it ends the program with its line. The table,
// its index and the system data stay as they were.
TEST(FaultsE2E, ReadOnlyTableIsPassedOverAndNeverTouched) {
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(earlierRun(dir.path(), kEarlier));
  const auto before = snapshot(dir.path());
  test::Immutable readOnly(dir.path() / "EA.DBF");
  if (!readOnly.ok())
    GTEST_SKIP() << "cannot make a file read-only for root here: " << readOnly.why();

  TmuxSession s(dir.path(), {{"TAVO3_PRINTER", "/dev/null"}});
  Shop shop(s);
  shop.start(false);
  s.sendText("E");
  ASSERT_TRUE(s.waitFor("Wählen Sie Kasse oder Konto", 5, 48)) << s.dump();
  shop.settle();
  s.sendKeys({"Enter"});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 1);
  const std::string err = s.stderrText();
  EXPECT_EQ(err.rfind("Proc EIN line ", 0), 0u) << err;
  EXPECT_NE(err.find(", database required\n"), std::string::npos) << err;
  EXPECT_TRUE(snapshot(dir.path()) == before) << "a file was changed";
}

// Fills the disk on which the shop's files lie.
class FullDiskE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    // 57 bookings end the table 18 bytes before a page of the tmpfs is full,
    // so the next booking needs a new page.
    std::vector<BookingSpec> many;
    for (int i = 0; i < 57; ++i)
      many.push_back({1991, 1 + i / 28, 1 + i % 28, 1, "BARVERKAUF", 1.0, 1.0, 0.0, 1});
    ASSERT_NO_FATAL_FAILURE(earlierRun(shop, many));
    table = readFile(shop / "EA.DBF");
    ASSERT_EQ(table.size(), 258u + 57u * 67u + 1u);
    datMem = readFile(shop / "DAT.MEM");
    disk.fill();
  }

  test::TempDir dir;
  fs::path shop = dir.path() / "disk";
  test::SmallDisk disk{shop, 64 * 1024};
  std::string table, datMem;
};

// A booking that no longer fits: the error line ends the program; the
// bookings before it are intact and the next start reads them all.
TEST_F(FullDiskE2E, BookingThatDoesNotFitEndsWithDiskFull) {
  {
    TmuxSession s(shop, {{"TAVO3_PRINTER", "/dev/null"}});
    Shop owner(s);
    owner.start(false);
    owner.openFolder(true, 1);
    s.sendText("N");
    ASSERT_TRUE(s.waitFor("Geben Sie neue Daten ein:", 11, 50)) << s.dump();
    s.sendText("060391");
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("Wählen Sie die Buchungsart:", 8, 41)) << s.dump();
    s.sendText("B");
    ASSERT_TRUE(s.waitFor("Steuersatz: ", 17, 50)) << s.dump();
    s.sendText("10");
    s.sendKeys({"Enter"});
    s.sendText("1");
    s.sendKeys({"Enter"});
    auto status = s.waitExit();
    ASSERT_TRUE(status.has_value()) << s.dump();
    EXPECT_EQ(*status, 1);
    const std::string err = s.stderrText();
    EXPECT_EQ(err.rfind("Proc EIN line ", 0), 0u) << err;
    EXPECT_NE(err.find(", disk full\n"), std::string::npos) << err;
  }
  const std::string after = readFile(shop / "EA.DBF");
  const DbfImage img = readDbf(shop / "EA.DBF");
  EXPECT_EQ(img.count, 57u) << "the header counts a booking that is not in the file";
  ASSERT_GE(after.size(), table.size() - 1);
  EXPECT_EQ(after.substr(12, table.size() - 1 - 12), table.substr(12, table.size() - 1 - 12))
      << "the earlier bookings changed";
  EXPECT_EQ(readFile(shop / "DAT.MEM"), datMem);

  // With room again, the next start has all 57.
  fs::remove(shop / "filler");
  TmuxSession s(shop, {{"TAVO3_PRINTER", "/dev/null"}});
  Shop owner(s);
  owner.start(false);
  owner.openFolder(true, 1);
  EXPECT_EQ(owner.shownDate(), "01.03.91");
  owner.command('+');
  EXPECT_EQ(owner.shownDate(), "01.01.91");
  owner.closeFolder(true);
  EXPECT_EQ(owner.ende(), 0) << s.stderrText();
}

// ENDE on a full disk: the system data cannot be written, which is said; the
// old DAT.MEM stays whole.
TEST_F(FullDiskE2E, EndeSaysDatMemWasNotSavedAndKeepsTheOldOne) {
  TmuxSession s(shop, {{"TAVO3_PRINTER", "/dev/null"}});
  Shop owner(s);
  owner.start(false);
  auto status = owner.ende();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(s.stderrText(),
            "DAT.MEM konnte nicht geschrieben werden; die Systemdaten wurden nicht gespeichert.\n");
  EXPECT_EQ(readFile(shop / "DAT.MEM"), datMem);
  EXPECT_EQ(readFile(shop / "EA.DBF"), table);
}

}  // namespace
}  // namespace tavo3
