// A shop owner's first month with the program, in a real terminal: the first
// start in an empty directory, the organisation data, bookings in the income
// and the expense folder with leafing, date search, change and deletion,
// ENDE, and a second start that finds everything again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::BookingRecord;
using test::CellStyle;
using test::readDbf;
using test::readFile;
using test::Shop;
using test::TmuxSession;

constexpr int kBlack = 0, kBlue = 1, kCyan = 3, kWhite = 7;

// Two registers, the account "Sparkasse" and the rates 0 / 7 / 19, typed in
// through Organisationsdaten, on whose prompt a first run starts its bar.
void setUpTheShop(TmuxSession& s, Shop& shop) {
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("MWST-Sätze", 15, 60)) << s.dump();
  s.sendText("K");
  ASSERT_TRUE(s.waitFor("KASSEN", 7, 14)) << s.dump();
  s.sendText("2");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("sation ein:", 11, 49)) << s.dump();
  shop.settle();
  s.sendKeys({"Down", "Enter"});  // the bar stood on "Kassen"
  ASSERT_TRUE(s.waitFor("KONTEN", 7, 14)) << s.dump();
  s.sendText("1");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Bezeichnung Konto 1 :", 17, 11)) << s.dump();
  s.sendText("Sparkasse");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("sation ein:", 11, 49)) << s.dump();
  shop.settle();
  s.sendText("M");
  ASSERT_TRUE(s.waitFor("MEHRWERTSTEUER", 7, 14)) << s.dump();
  for (const char* rate : {"0", "7", "19"}) {
    s.sendText(rate);
    s.sendKeys({"Enter"});
  }
  ASSERT_TRUE(s.waitFor("sation ein:", 11, 49)) << s.dump();
  shop.settle();
  s.sendText("Z");
  shop.atMainMenu();
}

void expectRecord(const BookingRecord& r, char flag, const std::string& datum,
                  const std::string& quelle, const std::string& text, const std::string& brutto,
                  const std::string& netto, const std::string& bmwst, const std::string& mwst) {
  EXPECT_EQ(r.flag, flag) << datum;
  EXPECT_EQ(r.datum, datum);
  EXPECT_EQ(r.quelle, quelle) << datum;
  EXPECT_EQ(r.text, text) << datum;
  EXPECT_EQ(r.brutto, brutto) << datum;
  EXPECT_EQ(r.netto, netto) << datum;
  EXPECT_EQ(r.bmwst, bmwst) << datum;
  EXPECT_EQ(r.mwst, mwst) << datum;
}

TEST(StoryE2E, FirstMonthFromAnEmptyDirectoryToTheSecondStart) {
  test::TempDir dir;
  std::string tableAfterFirstRun, datMemAfterFirstRun;
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(true);
    EXPECT_EQ(shop.barRow(12, 16, 60), 15) << "a first run starts on Organisationsdaten";
    ASSERT_NO_FATAL_FAILURE(setUpTheShop(s, shop));

    // Takings of Kasse 1, typed out of date order.
    shop.openFolder(true, 1);
    EXPECT_EQ(s.textAt(8, 13, 7), "Kasse 1");
    EXPECT_EQ(shop.shownDate(), "        ") << "an empty folder shows the blank end";
    shop.book("010391", 'B', "", "119", "3");
    shop.book("090391", 'S', "Zinsen", "50", "1");
    shop.book("050391", 'B', "", "107", "2");
    EXPECT_EQ(shop.shownDate(), "05.03.91") << "the new booking is the current one";
    EXPECT_EQ(shop.shownText(), "BARVERKAUF          ");
    EXPECT_EQ(shop.shownAmount(), "      107.00");
    EXPECT_EQ(s.textAt(16, 21, 12), "         7.0");

    // Leafing in date order, round at both ends; the bar stays on the
    // command, in the enhanced colour of the folder (black on cyan).
    shop.command('+');
    EXPECT_EQ(shop.shownDate(), "09.03.91");
    EXPECT_EQ(shop.shownText(), "ZINSEN              ");
    EXPECT_EQ(s.cellStyle(13, 60), (CellStyle{kBlack, kCyan}));
    EXPECT_EQ(s.cellStyle(11, 60), (CellStyle{kWhite, kBlue}));
    shop.command('+');
    EXPECT_EQ(shop.shownDate(), "01.03.91");
    shop.command('-');
    EXPECT_EQ(shop.shownDate(), "09.03.91");

    // Date search: found, and not found (the blank end position).
    shop.searchDate("050391");
    EXPECT_EQ(shop.shownDate(), "05.03.91");
    EXPECT_EQ(shop.shownAmount(), "      107.00");
    shop.searchDate("020391");
    EXPECT_EQ(shop.shownDate(), "        ");
    EXPECT_EQ(shop.shownText(), std::string(20, ' '));
    EXPECT_EQ(shop.shownAmount(), "        0.00");

    // The interest was 60, not 50; and the first sale is cancelled.
    shop.searchDate("090391");
    shop.changeAmount("60");
    EXPECT_EQ(shop.shownAmount(), "       60.00");
    shop.searchDate("010391");
    shop.deleteCurrent("j");
    EXPECT_EQ(shop.shownDate(), "05.03.91") << "the deletion shows the next booking";
    shop.closeFolder(true);

    // Expenses of the account, typed without a sign.
    shop.openFolder(false, 4);
    EXPECT_EQ(s.textAt(8, 13, 9), "SPARKASSE");
    shop.book("020391", 'S', "Miete", "500", "1");
    shop.book("040391", 'I', "", "200", "3");
    EXPECT_EQ(shop.shownDate(), "04.03.91");
    EXPECT_EQ(shop.shownText(), "INTERN              ");
    EXPECT_EQ(shop.shownAmount(), "     -200.00");
    shop.command('-');
    EXPECT_EQ(shop.shownText(), "MIETE               ");
    shop.closeFolder(false);

    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
    EXPECT_EQ(s.stderrText(), "");
  }

  // The files: every booking in entry order, the cancelled one marked until
  // the 26th deletion reorganises the table.
  const auto img = readDbf(dir.path() / "EA.DBF");
  EXPECT_TRUE(img.complete());
  EXPECT_EQ(img.version, 3);
  EXPECT_EQ(img.headerLength, test::kBookingHeaderBytes);
  EXPECT_EQ(img.recordLength, test::kBookingRecordBytes);
  ASSERT_EQ(img.count, 5u);
  expectRecord(img.booking(0), '*', "19910301", "1", "BARVERKAUF          ", "      119.00",
               "      100.00", "       19.00", "3");
  expectRecord(img.booking(1), ' ', "19910309", "1", "ZINSEN              ", "       60.00",
               "       60.00", "        0.00", "1");
  expectRecord(img.booking(2), ' ', "19910305", "1", "BARVERKAUF          ", "      107.00",
               "      100.00", "        7.00", "2");
  expectRecord(img.booking(3), ' ', "19910302", "4", "MIETE               ", "     -500.00",
               "     -500.00", "        0.00", "1");
  expectRecord(img.booking(4), ' ', "19910304", "4", "INTERN              ", "     -200.00",
               "     -168.07", "      -31.93", "3");
  EXPECT_FALSE(fs::exists(dir.path() / "TEMP.DBF"));

  const auto mem = test::readMem(dir.path() / "DAT.MEM");
  ASSERT_EQ(mem.size(), 12u);
  EXPECT_EQ(mem.at("KAS1").text(), "Kasse 1");
  EXPECT_EQ(mem.at("KAS2").text(), "Kasse 2");
  EXPECT_EQ(mem.at("KAS3").text(), "");
  EXPECT_EQ(mem.at("KON1").text(), "SPARKASSE           ");
  EXPECT_EQ(mem.at("KON2").text(), "");
  EXPECT_EQ(mem.at("KM1").number(), 0.0);
  EXPECT_EQ(mem.at("KM2").number(), 7.0);
  EXPECT_EQ(mem.at("KM3").number(), 19.0);
  EXPECT_EQ(mem.at("KZAEHL").number(), 1.0);
  tableAfterFirstRun = readFile(dir.path() / "EA.DBF");
  datMemAfterFirstRun = readFile(dir.path() / "DAT.MEM");

  // The second start: no notice, the bar on Einnahmen, everything there.
  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  EXPECT_EQ(shop.barRow(12, 16, 60), 12);
  shop.showSources(true);
  EXPECT_EQ(s.textAt(11, 49, 7), "Kasse 1");
  EXPECT_EQ(s.textAt(12, 49, 7), "Kasse 2");
  EXPECT_EQ(s.textAt(13, 49, 20), std::string(20, ' '));
  EXPECT_EQ(s.textAt(14, 49, 20), "SPARKASSE           ");
  shop.chooseSource(1);
  EXPECT_EQ(shop.shownDate(), "09.03.91");
  EXPECT_EQ(shop.shownAmount(), "       60.00");
  shop.command('-');
  EXPECT_EQ(shop.shownDate(), "05.03.91");
  shop.command('-');
  EXPECT_EQ(shop.shownDate(), "09.03.91") << "the cancelled booking stays hidden";
  shop.closeFolder(true);
  ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  EXPECT_EQ(readFile(dir.path() / "EA.DBF"), tableAfterFirstRun);
  EXPECT_EQ(readFile(dir.path() / "DAT.MEM"), datMemAfterFirstRun);
}

}  // namespace
}  // namespace tavo3
