// A day at the till in a real terminal at 80 x 25: the opening balance of
// 200,00 entered, two sales and an expense with the balance on row 20 after
// each, the evening count by denominations 0,50 short and the difference
// booked, ENDE; the next start shows the same balance; tavo3-pruefen lists
// the count and finds nothing, hledger accepts the count's assertion, and
// the printed cash book shows the same figures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/browser.h"
#include "support/processes.h"
#include "support/story_helpers.h"
#include "support/temp_dir.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::Shop;
using test::TmuxSession;

using Ran = test::CommandRun;
const auto run = test::runCommand;

std::string quoted(const fs::path& p) {
  return test::shellQuoted(p.string());
}

// Today as the program's clock sees it: "ddmmyy" typed, "dd.mm.yyyy" for
// the exporter.
struct Today {
  std::string typed, german;
};
Today today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char a[16], b[16];
  std::strftime(a, sizeof a, "%d%m%y", &tm);
  std::strftime(b, sizeof b, "%d.%m.%Y", &tm);
  return {a, b};
}

// Row 20 of the right panel, inside its frame.
std::string balanceRow(const TmuxSession& s) {
  return s.textAt(20, 46, 29);
}
std::string shown(const std::string& amount) {
  return " Bestand:" + std::string(29 - 9 - amount.size() - 1, ' ') + amount + " ";
}

class CashCountE2E : public ::testing::Test {
 protected:
  void SetUp() override { test::writeSystemData(dir.path(), test::oneRegister()); }
  test::TempDir dir;
};

TEST_F(CashCountE2E, OpeningSalesCountDifferenceRestartCheckerHledgerAndCashBook) {
  const Today day = today();
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(false);

    // The opening balance, 200,00 at the end of yesterday as offered.
    shop.openCashDialog();
    s.sendKeys({"Enter", "Enter"});
    shop.settle();
    s.sendText("200");
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("Zählen Sie das Bargeld:", 10, 47)) << s.dump();
    EXPECT_EQ(s.textAt(14, 22, 12), "      200.00");  // Sollbestand heute
    shop.settle();
    s.sendKeys({"Escape"});
    ASSERT_TRUE(s.waitFor("Tragen Sie hier Ihre", 9, 49)) << s.dump();
    shop.settle();
    s.sendText("Z");
    shop.atMainMenu();

    // Two sales and an expense, the balance after each.
    shop.openFolder(true, 1);
    EXPECT_EQ(balanceRow(s), std::string(29, ' ')) << "no booking shown yet";
    shop.book(day.typed, 'B', "", "50", "3");
    EXPECT_EQ(balanceRow(s), shown("250,00")) << s.dump();
    shop.book(day.typed, 'B', "", "30", "3");
    EXPECT_EQ(balanceRow(s), shown("280,00")) << s.dump();
    shop.closeFolder(true);
    shop.openFolder(false, 1);
    shop.book(day.typed, 'S', "Porto", "20.50", "1");
    EXPECT_EQ(balanceRow(s), shown("259,50")) << s.dump();
    shop.closeFolder(false);

    // The count in the evening: 259,00 in 1 x 200, 1 x 50, 1 x 5, 2 x 2.
    shop.openCashDialog();
    s.sendKeys({"Enter", "Enter", "Enter"});
    ASSERT_TRUE(s.waitFor("Zählen Sie das Bargeld:", 10, 47)) << s.dump();
    EXPECT_EQ(s.textAt(14, 22, 12), "      259.50");
    shop.settle();
    s.sendText("S");
    ASSERT_TRUE(s.waitFor("Anzahl je Wert (EUR):", 9, 47)) << s.dump();
    shop.settle();
    s.sendKeys({"Enter"});
    s.sendText("1");
    s.sendKeys({"Enter", "Enter"});
    s.sendText("1");
    s.sendKeys({"Enter", "Enter", "Enter"});
    s.sendText("1");
    s.sendKeys({"Enter"});
    s.sendText("2");
    s.sendKeys({"Enter", "NPage"});
    ASSERT_TRUE(s.waitFor("Differenz als Kassendifferenz buchen ?", 23)) << s.dump();
    shop.settle();
    EXPECT_EQ(s.textAt(15, 11, 23), "Istbestand:      259.00");
    EXPECT_EQ(s.textAt(16, 11, 23), "Differenz:        -0.50");
    s.sendText("J");
    ASSERT_TRUE(s.waitFor("Die Differenz ist gebucht.", 13, 47)) << s.dump();
    shop.settle();
    s.sendKeys({"Space"});
    ASSERT_TRUE(s.waitFor("Tragen Sie hier Ihre", 9, 49)) << s.dump();
    shop.settle();
    s.sendText("Z");
    shop.atMainMenu();

    // The difference is the newest expense; the till holds what was counted.
    shop.openFolder(false, 1);
    EXPECT_EQ(shop.shownText(), "KASSENDIFFERENZ     ");
    EXPECT_EQ(shop.shownAmount(), "       -0.50");
    EXPECT_EQ(balanceRow(s), shown("259,00")) << s.dump();
    shop.closeFolder(false);
    EXPECT_EQ(shop.ende(), 0);
  }
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(false);
    shop.openFolder(true, 1);
    EXPECT_EQ(balanceRow(s), shown("259,00")) << s.dump();
    shop.closeFolder(true);
    EXPECT_EQ(shop.ende(), 0);
  }

  const Ran checked = run(std::string(TAVO3_PRUEFEN) + " " + quoted(dir.path()));
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("Soll 259.50, Ist 259.00, Differenz -0.50 (gebucht)"),
            std::string::npos)
      << checked.out;

  const fs::path ledgerFile = dir.path() / "buecher.journal";
  const Ran exported = run(std::string(TAVO3_EXPORT) + " hledger -C " + quoted(dir.path()) +
                           " -o " + quoted(ledgerFile));
  ASSERT_EQ(exported.status, 0) << exported.out;
  const std::string journalText = test::readFile(ledgerFile);
  EXPECT_NE(journalText.find("= 259.00 EUR"), std::string::npos) << journalText;
  const Ran bal = run("hledger -f " + quoted(ledgerFile) + " bal Aktiva");
  EXPECT_EQ(bal.status, 0) << bal.out;
  EXPECT_NE(bal.out.find("259.00 EUR"), std::string::npos) << bal.out;

  const fs::path page = dir.path() / "kassenbuch.html";
  const Ran book =
      run(std::string(TAVO3_EXPORT) + " kassenbuch -C " + quoted(dir.path()) +
          " --quelle 1 --von " + day.german + " --bis " + day.german + " -o " + quoted(page));
  ASSERT_EQ(book.status, 0) << book.out;
  TAVO3_NEED_BROWSER();
  const fs::path out = dir.path() / "browser";
  fs::create_directories(out);
  const test::BrowserView view = test::viewInBrowser(page, out);
  EXPECT_EQ(view.pdfPages, 1);
  EXPECT_NE(view.pdfPageSize.find("A4"), std::string::npos) << view.pdfPageSize;
  for (const char* figure :
       {"Anfangsbestand", "200,00", "50,00", "30,00", "20,50", "KASSENDIFFERENZ", "0,50",
        "Summe des Tages", "80,00", "21,00", "Endbestand", "259,00",
        "Kassensturz: Soll 259,50, Ist 259,00, Differenz -0,50", "Seite 1 von 1"})
    EXPECT_NE(view.pdfText.find(figure), std::string::npos) << figure << "\n" << view.pdfText;
  if (const char* keep = std::getenv("TAVO3_KEEP_SCREENSHOT"))
    fs::copy_file(view.png, keep, fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace tavo3
