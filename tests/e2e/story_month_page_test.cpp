// A month of a small shop kept in the real program, then its page: two
// registers and two accounts set up in the dialogs, the rates 0, 7 and 19 %,
// takings and costs on both registers and accounts, money taken from the
// till to the bank, an account below zero, and this evening's count of the
// till with a difference booked. `tavo3-export monat` draws each day's
// balance of each register and account; each must be the books replayed to
// that day from what EA.DBF holds, at the height the chart's scale gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/story_commands.h"
#include "support/browser.h"
#include "support/stored_files.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::Ran;
using test::Shop;
using test::TmuxSession;

// This month, as the days the story books on need it. The count books its
// difference today, so the month is the one of today.
struct Month {
  int year, month, days, today;
  std::string typed(int day) const {  // ddmmyy
    char b[8];
    std::snprintf(b, sizeof b, "%02d%02d%02d", day, month, year % 100);
    return b;
  }
  std::string iso() const {  // yyyy-mm
    char b[8];
    std::snprintf(b, sizeof b, "%04d-%02d", year, month);
    return b;
  }
  std::string stored(int day) const {  // as DATUM holds it
    char b[9];
    std::snprintf(b, sizeof b, "%04d%02d%02d", year, month, day);
    return b;
  }
};

Month thisMonth() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  Month m{tm.tm_year + 1900, tm.tm_mon + 1, 0, tm.tm_mday};
  std::tm next{};
  next.tm_year = tm.tm_year;
  next.tm_mon = tm.tm_mon + 1;
  next.tm_mday = 0;  // the last day of this month
  next.tm_hour = 12;
  std::mktime(&next);
  m.days = next.tm_mday;
  return m;
}

// The last day of the month before, typed.
std::string dayBefore(const Month& m) {
  std::tm tm{};
  tm.tm_year = m.year - 1900;
  tm.tm_mon = m.month - 1;
  tm.tm_mday = 0;
  tm.tm_hour = 12;
  std::mktime(&tm);
  char b[8];
  std::strftime(b, sizeof b, "%d%m%y", &tm);
  return b;
}

long long cents(const std::string& stored) {
  return std::llround(std::strtod(stored.c_str(), nullptr) * 100);
}

std::string germanCents(long long c) {
  const bool minus = c < 0;
  const long long a = minus ? -c : c;
  const std::string euros = std::to_string(a / 100);
  std::string grouped;
  for (std::size_t i = 0; i < euros.size(); ++i) {
    if (i && (euros.size() - i) % 3 == 0) grouped += '.';
    grouped += euros[i];
  }
  char rest[4];
  std::snprintf(rest, sizeof rest, "%02lld", a % 100);
  return (minus ? "-" : "") + grouped + "," + rest;
}

class MonthPageStoryE2E : public ::testing::Test {
 protected:
  // The organisation of a first run: two registers, two accounts named,
  // rates 0 / 7 / 19, and the first register's opening balance at the end
  // of the month before.
  void setUpTheShop(TmuxSession& s, Shop& shop) {
    s.sendKeys({"Enter"});  // a first run's bar stands on Organisationsdaten
    ASSERT_TRUE(s.waitFor("S Y S T E M -", 10, 15)) << s.dump();
    shop.settle();
    s.sendText("K");
    ASSERT_TRUE(s.waitFor("KASSEN", 7, 14)) << s.dump();
    s.sendText("2");
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("sation ein:", 11, 49)) << s.dump();
    shop.settle();
    s.sendKeys({"Down", "Enter"});
    ASSERT_TRUE(s.waitFor("KONTEN", 7, 14)) << s.dump();
    s.sendText("2");
    s.sendKeys({"Enter"});
    for (const char* name : {"Girokonto", "Sparkasse"}) {
      ASSERT_TRUE(s.waitFor("Bezeichnung Konto ", 17, 11)) << s.dump();
      shop.settle();
      s.sendText(name);
      s.sendKeys({"Enter"});
    }
    ASSERT_TRUE(s.waitFor("sation ein:", 11, 49)) << s.dump();
    shop.settle();
    s.sendText("M");
    ASSERT_TRUE(s.waitFor("MEHRWERTSTEUER", 7, 14)) << s.dump();
    shop.settle();
    for (const char* rate : {"0", "7", "19"}) {
      s.sendText(rate);
      s.sendKeys({"Enter"});
    }
    ASSERT_TRUE(s.waitFor("sation ein:", 11, 49)) << s.dump();
    shop.settle();
    s.sendText("B");
    ASSERT_TRUE(s.waitFor("KASSENBESTAND", 7, 14)) << s.dump();
    shop.settle();
    s.sendKeys({"Enter"});  // Kasse 1
    shop.settle();
    s.sendText(dayBefore(month));
    s.sendKeys({"Enter"});
    shop.settle();
    s.sendText("150");
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("Zählen Sie das Bargeld:", 10, 47)) << s.dump();
    shop.settle();
    s.sendKeys({"Escape"});
    ASSERT_TRUE(s.waitFor("Tragen Sie hier Ihre", 9, 49)) << s.dump();
    shop.settle();
    s.sendText("Z");
    shop.atMainMenu();
  }

  // This evening's count of the first register: 100,00 in the till, the
  // difference booked.
  void countTheTill(TmuxSession& s, Shop& shop) {
    shop.openCashDialog();
    s.sendKeys({"Enter", "Enter", "Enter"});
    ASSERT_TRUE(s.waitFor("Zählen Sie das Bargeld:", 10, 47)) << s.dump();
    shop.settle();
    s.sendText("G");
    shop.settle();
    s.sendText("100");
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("Differenz als Kassendifferenz buchen ?", 23)) << s.dump();
    shop.settle();
    s.sendText("J");
    ASSERT_TRUE(s.waitFor("Die Differenz ist gebucht.", 13, 47)) << s.dump();
    shop.settle();
    s.sendKeys({"Space"});
    ASSERT_TRUE(s.waitFor("Tragen Sie hier Ihre", 9, 49)) << s.dump();
    shop.settle();
    s.sendText("Z");
    shop.atMainMenu();
  }

  // The balance of `source` at the end of `day` of the month, from the
  // stored bookings: the first register from its opening balance at the end
  // of the month before, the others from nothing.
  long long replayed(int source, int day) const {
    long long sum = source == 1 ? kOpening : 0;
    const auto img = test::readDbf(dir.path() / "EA.DBF");
    for (std::size_t i = 0; i < img.count; ++i) {
      const auto b = img.booking(i);
      if (b.flag != '*' && b.quelle == std::to_string(source) && b.datum <= month.stored(day))
        sum += cents(b.brutto);
    }
    return sum;
  }

  static constexpr long long kOpening = 15000;
  const Month month = thisMonth();
  test::TempDir dir;
};

TEST_F(MonthPageStoryE2E, EachDrawnDayIsTheBooksKeptReplayedToThatDay) {
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(true);
    ASSERT_NO_FATAL_FAILURE(setUpTheShop(s, shop));
    const Month& m = month;
    struct Entry {
      bool income;
      int source, day;
      char type;
      const char* text;
      const char* amount;
      const char* rate;
    };
    // Folder positions: Kasse 1, Kasse 2, (Kasse 3), Girokonto, Sparkasse.
    const Entry entries[] = {
        {true, 1, 1, 'B', "", "119", "3"},         {true, 2, 1, 'B', "", "21.40", "2"},
        {true, 1, 3, 'S', "Gutschein", "50", "1"}, {false, 2, 5, 'S', "Porto", "10", "1"},
        {true, 4, 7, 'R', "4711", "238", "3"},     {false, 1, 8, 'I', "", "100", "1"},
        {true, 4, 8, 'I', "", "100", "1"},         {false, 5, 12, 'S', "Miete", "595", "3"},
        {false, 1, 20, 'S', "Ware", "53.50", "2"}, {true, 2, 28, 'B', "", "35.70", "3"},
    };
    for (const Entry& e : entries) {
      shop.openFolder(e.income, e.source);
      shop.book(m.typed(e.day), e.type, e.text, e.amount, e.rate);
      shop.closeFolder(e.income);
    }
    ASSERT_NO_FATAL_FAILURE(countTheTill(s, shop));
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }
  const auto img = test::readDbf(dir.path() / "EA.DBF");
  ASSERT_EQ(img.count, 11u);
  EXPECT_EQ(img.booking(10).text, "KASSENDIFFERENZ     ");

  const Ran r = test::exporter(dir.path(), "monat --monat " + month.iso() + " -o monat.html");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = test::readFile(dir.path() / "monat.html");
  auto attr = [&](const std::string& name) {
    const auto at = html.find(name + "=\"");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0.0 : std::stod(html.substr(at + name.size() + 2));
  };
  const double lowCents = attr("data-unten-cent"), highCents = attr("data-oben-cent");
  const double lowY = attr("data-unten-y"), highY = attr("data-oben-y");
  ASSERT_LT(lowCents, highCents);
  for (int source : {1, 2, 4, 5}) {
    SCOPED_TRACE("Quelle " + std::to_string(source));
    const std::string marker = "class=\"bestand\" data-quelle=\"" + std::to_string(source) + "\"";
    const auto at = html.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string tag = html.substr(at, html.find('>', at) - at);
    const auto c = tag.find("data-cent=\"");
    ASSERT_NE(c, std::string::npos) << tag;
    std::istringstream drawnCents(tag.substr(c + 11, tag.find('"', c + 11) - c - 11));
    const auto p = tag.find("points=\"");
    ASSERT_NE(p, std::string::npos) << tag;
    std::istringstream points(tag.substr(p + 8, tag.find('"', p + 8) - p - 8));
    for (int d = 1; d <= month.days; ++d) {
      const long long books = replayed(source, d);
      long long drawn = 0;
      ASSERT_TRUE(drawnCents >> drawn) << "day " << d;
      EXPECT_EQ(drawn, books) << "day " << d;
      double x = 0, y = 0;
      char comma = 0;
      ASSERT_TRUE(points >> x >> comma >> y) << "day " << d;
      const double expectedY =
          lowY - (static_cast<double>(books) - lowCents) / (highCents - lowCents) * (lowY - highY);
      EXPECT_NEAR(y, expectedY, 0.06) << "day " << d;
    }
    long long more = 0;
    EXPECT_FALSE(drawnCents >> more) << "a day past the month's end";
  }
  // The account that paid the rent is below zero from the 12th on.
  EXPECT_LT(replayed(5, 12), 0);

  // The count as the page lists it: the till's balance this evening, the
  // 100,00 counted, the difference, booked.
  const long long expected = replayed(1, month.today) - cents(img.booking(10).brutto);
  const std::string count = "<td class=\"n\">" + germanCents(expected) +
                            "</td><td class=\"n\">100,00</td><td class=\"n neg\">" +
                            germanCents(100 * 100 - expected) + "</td><td>ja</td></tr>";
  EXPECT_NE(html.find("<tr data-kasse=\"1\">"), std::string::npos);
  EXPECT_NE(html.find(count), std::string::npos) << count;
  EXPECT_NE(html.find("11 Buchungen, davon 2 interne Bewegungen"), std::string::npos);

  // The page as a browser draws it; TAVO3_KEEP_PAGES=DIR keeps its picture.
  TAVO3_NEED_BROWSER();
  EXPECT_EQ(test::svgProblems(html, dir.path() / "svg"), "");
  const test::BrowserView v =
      test::viewInBrowser(dir.path() / "monat.html", dir.path() / "browser");
  EXPECT_NE(v.pdfText.find("Bestand am Ende jedes Tages"), std::string::npos);
  if (const char* keep = std::getenv("TAVO3_KEEP_PAGES"))
    fs::copy_file(v.png, fs::path(keep) / "monat-laden.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace tavo3
