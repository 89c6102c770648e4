// Month end in a real terminal: the shop owner looks at the cash report of
// March on the screen, page by page, then prints the account report without
// internal movements to the file printer (TAVO3_PRINTER), and ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/printed_rows.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::layout;
using test::Shop;
using test::TmuxSession;

// The pages of the printer output, each split into its rows.
std::vector<std::vector<std::string>> pages(const std::string& paper) {
  // Starting with one empty page keeps out.back() valid from the first byte on. Empty input
  // therefore yields one page holding one empty row, not an empty vector.
  std::vector<std::vector<std::string>> out(1);
  std::string line;
  for (std::size_t i = 0; i < paper.size(); ++i) {
    // compare clamps its length at the end of the string, so a final single byte simply fails to
    // match and lands in the row. The extra ++i below steps over the second byte of the pair.
    if (paper.compare(i, 2, "\r\n") == 0) {
      out.back().push_back(line);
      line.clear();
      ++i;
    } else if (paper.compare(i, 2, "\x0c\r") == 0) {
      // The eject also closes the row in progress, even an empty one: "a\r\nb\x0c\r" becomes the
      // pages {"a", "b"} and {""}.
      out.back().push_back(line);
      line.clear();
      out.emplace_back();
      ++i;
    } else {
      // A CR without its LF or form feed stays inside the row, which the check of the expense
      // heading relies on.
      line += paper[i];
    }
  }
  // The last row has no terminator, so it is added here. Paper that ends in an eject thus leaves a
  // final page of one empty row.
  out.back().push_back(line);
  return out;
}

// The books are written to disk before any session starts, so the test can use start(false) and
// needs no set-up dialogs. The account name is stored padded to 20 characters.
class MonthEndE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemData sys;
    sys.sourceName(1) = "Kasse 1";
    sys.sourceName(4) = "SPARKASSE           ";
    sys.rates[0] = Number::integer(0);
    sys.rates[1] = Number::integer(7);
    sys.rates[2] = Number::integer(19);
    test::writeSystemData(dir.path(), sys);
    // Each row holds the date, the source, the text, gross, net and tax, then the rate selector,
    // which counts from 1: selector 3 means rates[2], 19 %, as in 238 = 200 + 38. Expenses are
    // negative in all three amounts. Sources 1 and 4 each have an INTERN booking, and the April
    // one lies outside the range.
    test::writeBookings(dir.path(), {
                                        {1991, 3, 1, 1, "BARVERKAUF", 119, 100, 19, 3},
                                        {1991, 3, 2, 4, "MIETE", -500, -500, 0, 1},
                                        {1991, 3, 3, 4, "RE 4711", 238, 200, 38, 3},
                                        {1991, 3, 4, 1, "PORTO", -10, -10, 0, 1},
                                        {1991, 3, 4, 4, "INTERN", -200, -168.07, -31.93, 3},
                                        {1991, 3, 5, 1, "BARVERKAUF", 107, 100, 7, 2},
                                        {1991, 3, 6, 1, "INTERN", 50, 50, 0, 1},
                                        {1991, 4, 1, 1, "BARVERKAUF", 10, 10, 0, 1},
                                    });
  }

  // From the report diagram: the date range of March, then the device and
  // the two options by their letters.
  void rangeDeviceOptions(TmuxSession& s, Shop& shop, bool typeRange, const char* device,
                          const char* listing, const char* totals) {
    // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    ASSERT_TRUE(s.waitFor("von:", 12, 46)) << s.dump();
    shop.settle();
    if (typeRange) {
      s.sendText("010391");
      s.sendKeys({"Enter"});
      s.sendText("310391");
      s.sendKeys({"Enter"});
    } else {
      // Two bare Enters accept the dates already in the fields, so this path needs an earlier
      // report in the same session to have set them.
      s.sendKeys({"Enter", "Enter"});
    }
    shop.settle();
    s.sendText(device);
    ASSERT_TRUE(s.waitFor("Liste mit allen internen Bewegungen oder Umsatz ?", 7, 16)) << s.dump();
    shop.settle();
    s.sendText(listing);
    // Both questions appear at the same place; waiting for the full wording keeps the totals
    // letter from answering the listing question.
    ASSERT_TRUE(s.waitFor("Liste mit allen Gesamtsummen oder nur Buchungsposten ?", 7, 16))
        << s.dump();
    shop.settle();
    s.sendText(totals);
  }

  // As a fixture member the directory outlives the session declared in the test body, which runs
  // inside it.
  test::TempDir dir;
};

TEST_F(MonthEndE2E, CashReportOnTheScreenAndAccountReportPrinted) {
  const fs::path paper = dir.path() / "drucker.txt";
  TmuxSession s(dir.path(), {{"TAVO3_PRINTER", paper.string()}});
  Shop shop(s);
  shop.start(false);
  s.sendText("B");
  ASSERT_TRUE(s.waitFor("KASSENBERICHT", 10, 23)) << s.dump();
  shop.settle();

  // The cash report of Kasse 1, all movements, with totals, on the screen.
  s.sendText("K");
  ASSERT_TRUE(s.waitFor("Wählen Sie eine Kasse:", 9, 47)) << s.dump();
  ASSERT_TRUE(s.waitFor("KASSE 1", 11, 49)) << s.dump();
  shop.settle();
  s.sendKeys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(rangeDeviceOptions(s, shop, true, "B", "i", "G"));

  ASSERT_TRUE(s.waitFor("Datum       Einnahmen", 2, 4)) << s.dump();
  shop.settle();
  EXPECT_EQ(s.textAt(1, 4, 8), "Kasse 1 ");
  EXPECT_EQ(s.textAt(3, 4, 39), "            Brutto        Mwst.  Text  ");
  const std::vector<std::string> income = {
      layout({{4, "01.03.91"}, {16, "      119.00"}, {30, "19.0"}, {37, "BARVERKAUF          "}}),
      layout({{4, "05.03.91"}, {16, "      107.00"}, {30, " 7.0"}, {37, "BARVERKAUF          "}}),
      layout({{4, "06.03.91"}, {16, "       50.00"}, {30, " 0.0"}, {37, "INTERN              "}}),
  };
  // Screen rows 4 to 6 are compared from column 0 through the end of the text (37 + 20 = 57), so
  // stray characters in the gaps fail too.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(s.textAt(4 + i, 0, 57), income[static_cast<std::size_t>(i)]) << "row " << 4 + i;
  EXPECT_EQ(s.textAt(7, 0, 80), std::string(80, ' ')) << "April is outside the range";
  EXPECT_EQ(s.textAt(8, 4, 13), "von: 01.03.91");
  EXPECT_EQ(s.textAt(9, 4, 13), "bis: 31.03.91");
  // The 0 % net is the internal 50 alone, since this listing includes internal movements.
  EXPECT_EQ(s.textAt(11, 0, 72), layout({{4, " 0.0"},
                                         {9, "% Netto Ein: "},
                                         {22, "       50.00"},
                                         {43, " 0.0"},
                                         {48, "% Mwst Ein: "},
                                         {60, "        0.00"}}));
  EXPECT_EQ(s.textAt(13, 22, 12), "      100.00");
  EXPECT_EQ(s.textAt(13, 60, 12), "       19.00");
  // Net is 50 + 100 + 100 = 250 and tax 0 + 7 + 19 = 26. Their sum, 276, equals the gross takings
  // 119 + 107 + 50 expected below.
  EXPECT_EQ(s.textAt(15, 0, 72), layout({{4, "Gesamt Netto Ein: "},
                                         {22, "      250.00"},
                                         {43, "Gesamt Mwst Ein: "},
                                         {60, "       26.00"}}));
  EXPECT_EQ(s.textAt(17, 0, 65), layout({{4, "Gesamtumsatz:"},
                                         {18, "      276.00"},
                                         {34, "(mit allen internen Bewegungen)"}}));
  EXPECT_EQ(s.textAt(18, 0, 20), "Weiter mit Taste ...");

  s.sendKeys({"Space"});
  ASSERT_TRUE(s.waitFor("Datum       Ausgaben", 2, 4)) << s.dump();
  shop.settle();
  EXPECT_EQ(
      s.textAt(4, 0, 57),
      layout({{4, "04.03.91"}, {16, "      -10.00"}, {30, " 0.0"}, {37, "PORTO               "}}));
  EXPECT_EQ(s.textAt(15, 0, 67), layout({{4, "Gesamtausgaben:"},
                                         {20, "      -10.00"},
                                         {36, "(mit allen internen Bewegungen)"}}));
  EXPECT_EQ(s.textAt(16, 0, 20), "Weiter mit Taste ...");
  s.sendKeys({"Space"});
  ASSERT_TRUE(s.waitFor("KASSENBERICHT", 10, 23)) << s.dump();
  shop.settle();
  // This has to be checked before the account report, which creates the file.
  EXPECT_FALSE(fs::exists(paper)) << "a screen report sent something to the printer";

  // The account report, turnover only, printed; the range is kept.
  s.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(s.waitFor("Wählen Sie ein Konto:", 9, 47)) << s.dump();
  ASSERT_TRUE(s.waitFor("SPARKASSE", 11, 49)) << s.dump();
  shop.settle();
  s.sendKeys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(rangeDeviceOptions(s, shop, false, "D", "U", "G"));
  ASSERT_TRUE(s.waitFor("Weiter mit Taste ...")) << s.dump();
  shop.settle();
  s.sendKeys({"Space"});
  ASSERT_TRUE(s.waitFor("KASSENBERICHT", 10, 23)) << s.dump();
  shop.settle();
  s.sendText("Z");
  shop.atMainMenu();
  ASSERT_EQ(shop.ende(), 0) << s.stderrText();

  // The paper is read after the program has ended, when its output is complete.
  const auto printed = pages(test::readFile(paper));
  ASSERT_EQ(printed.size(), 3u) << "two pages, each ended by a page eject";
  EXPECT_EQ(printed[2], std::vector<std::string>{""});
  const auto& in = printed[0];
  const auto& out = printed[1];
  ASSERT_GE(in.size(), 16u);
  ASSERT_GE(out.size(), 16u);
  EXPECT_EQ(in[0], "") << "the first report starts below the printer's line";
  EXPECT_EQ(in[1], "    SPARKASSE");
  EXPECT_EQ(in[2], "    Datum       Einnahmen");
  EXPECT_EQ(
      in[4],
      layout({{4, "03.03.91"}, {16, "      238.00"}, {30, "19.0"}, {37, "RE 4711             "}}));
  EXPECT_EQ(in[6], "    von: 01.03.91");
  EXPECT_EQ(in[7], "    bis: 31.03.91");
  EXPECT_EQ(in[11], layout({{4, "19.0"},
                            {9, "% Netto Ein: "},
                            {22, "      200.00"},
                            {43, "19.0"},
                            {48, "% Mwst Ein: "},
                            {60, "       38.00"}}));
  // Turnover is the invoice's 238 alone, and the exact match also shows that the note about
  // internal movements is absent.
  EXPECT_EQ(in[15], layout({{4, "Gesamtumsatz:"}, {18, "      238.00"}}));
  // The page break and the start of the expense pass each write their blank
  // at (1, 1): the second goes back to the line's start with a CR.
  EXPECT_EQ(out[1], "  \r    SPARKASSE");
  EXPECT_EQ(out[2], "    Datum       Ausgaben");
  EXPECT_EQ(
      out[4],
      layout({{4, "02.03.91"}, {16, "     -500.00"}, {30, " 0.0"}, {37, "MIETE               "}}));
  EXPECT_EQ(out[5], "") << "the internal transfer is left out of the turnover";
  // With the internal -200 counted, this total would be -700.
  EXPECT_EQ(out[15], layout({{4, "Gesamtausgaben:"}, {20, "     -500.00"}}));
}

}  // namespace
}  // namespace tavo3
