// The report menu reportMenu driven by keys: the diagram, the choices and their
// start values, the wrong-date message, the headings, Esc in each menu and a
// printed report byte for byte through the file printer.
#include "app/reports/report_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/reports/report_fixture.h"
#include "base/cp437.h"

namespace tavo3::test {
namespace {

using cp437::lit;

const std::string kWeiter = "Weiter mit Taste ...";

class ReportMenu : public ReportFixture {
 protected:
  ReportMenu() {
    // Standard and enhanced colours differ, so the bar can be seen.
    con.setColor("W/B,N/W,,,N/W");
    book(ymd(1991, 3, 1), 1, "EINS", 10, 10, 0, 3);
    book(ymd(1991, 3, 2), 2, "ZWEI", 20, 20, 0, 3);
    book(ymd(1991, 3, 3), 4, "GIRO", 40, 40, 0, 3);
    book(ymd(1991, 3, 4), 2, "INTERN", 80, 80, 0, 3);
  }

 public:
  // Key verbs, public so that chains through the returned reference work.
  ReportMenu& type(std::string_view utf8) {
    term.type(utf8);
    return *this;
  }
  ReportMenu& key(int code, int times = 1) {
    term.key(code, times);
    return *this;
  }
  ReportMenu& enter() { return key(Key::kEnter); }
  ReportMenu& esc() { return key(Key::kEsc); }
  // Both date fields: digits typed over each, or kept with Enter alone.
  ReportMenu& dates(std::string_view von = "010391", std::string_view bis = "310391") {
    type(von).enter();
    return type(bis).enter();
  }
  // A report on the screen after the kind and source are chosen: range,
  // BILDSCHIRM, both options as given, the page break after the income pass
  // and the closing key.
  ReportMenu& toScreen(std::string_view listingCode = "\r", std::string_view totalsCode = "\r") {
    dates().type("B").type(listingCode).type(totalsCode);
    return key('x', 2);
  }

 protected:
  void runBER() {
    reportMenu(app);
    EXPECT_TRUE(term.done()) << term.remaining() << " keys left unused";
  }

  // The first key wait whose screen shows `text` at (r, c); npos when none.
  std::size_t waitWith(int r, int c, const std::string& text, std::size_t from = 0) const {
    for (std::size_t i = from; i < term.atKeyWait.size(); ++i)
      if (cp437::toUtf8(term.atKeyWait[i].text(r, c, static_cast<int>(cp437::lit(text).size()))) ==
          text)
        return i;
    return std::string::npos;
  }
  // The income pages shown at their page break ("Datum       Einnahmen").
  std::vector<std::size_t> incomePages() const {
    std::vector<std::size_t> pages;
    for (std::size_t i = waitWith(2, 4, "Datum       Einnahmen"); i != std::string::npos;
         i = waitWith(2, 4, "Datum       Einnahmen", i + 1))
      pages.push_back(i);
    return pages;
  }
  std::vector<std::string> listed(std::size_t wait) const {
    return listedTexts(term.atKeyWait[wait]);
  }
  std::size_t visibleBookings() {
    std::size_t n = 0;
    for (table.goTop(); !table.eof(); table.skip(1))
      ++n;
    return n;
  }
};

TEST_F(ReportMenu, DiagramAndCashReportForRegisterTwo) {
  type("K").key(Key::kDown).enter().toScreen().type("Z");
  runBER();

  const std::vector<std::string> diagram = {
      "              ┌──────────────────┐",
      "            ┌─┤KASSENBERICHT     ├─┐",
      "┌──────────┐│ └──────────────────┘ │ ┌──────────────┐    ┌──────────┐",
      "│          ├┘ ┌──────────────────┐ │ │von:          │    │DRUCKER   │",
      "│ BERICHTE ├──┤KONTENBERICHT     ├─┼─┤              ├────┼──────────┤",
      "│          ├┐ └──────────────────┘ │ │bis:          │    │BILDSCHIRM│",
      "└────┬─────┘│ ┌──────────────────┐ │ └──────────────┘    └──────────┘",
      "     │      └─┤GESAMTABRECHNUNG  ├─┘",
      " ┌───┴────┐   └──────────────────┘",
      " │ ZURÜCK │",
      " └────────┘",
  };
  for (std::size_t i = 0; i < diagram.size(); ++i) {
    const int r = 9 + static_cast<int>(i);
    EXPECT_EQ(keyText(0, r, 8, static_cast<int>(lit(diagram[i]).size())), diagram[i]) << r;
  }
  // The bar starts on KASSENBERICHT.
  EXPECT_EQ(term.atKeyWait[0].at(10, 23).attr, con.screen().color().enhanced());

  const std::size_t choice = waitWith(9, 47, "Wählen Sie eine Kasse:");
  ASSERT_NE(choice, std::string::npos);
  EXPECT_EQ(keyText(choice, 11, 49, 7), "KASSE 1");
  EXPECT_EQ(keyText(choice, 12, 49, 7), "KASSE 2");
  EXPECT_EQ(keyText(choice, 13, 47, 7), "       ") << "KAS3 is not named";
  // The date fields start on today minus 30 days and today.
  EXPECT_EQ(keyText(choice + 2, 12, 51, 8), "22.11.26");
  EXPECT_EQ(keyText(choice + 2, 14, 51, 8), "22.12.26");
  EXPECT_TRUE(term.atKeyWait[choice + 2].cursorVisible());

  auto pages = incomePages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(keyText(pages[0], 1, 4, 8), "Kasse 2 ");
  EXPECT_EQ(listed(pages[0]), (std::vector<std::string>{"ZWEI", "INTERN"}));
  // reportMenu's own closing key: below the expense block.
  EXPECT_EQ(keyText(pages[0] + 1, 15, 0, 20), kWeiter);
  EXPECT_EQ(visibleBookings(), 4u) << "no filter after ZURÜCK";
}

TEST_F(ReportMenu, NextCycleStartsOnTheLastChoices) {
  // First report: overall, turnover only, bookings only, on the screen.
  type("G").toScreen("U", "B");
  // Second: every menu and field taken as it starts; the device menu starts
  // on DRUCKER again.
  enter().enter().enter().enter().enter().enter();
  key('x');  // reportMenu's closing key after the printed report
  type("Z");
  runBER();

  const std::size_t second = waitWith(16, 23, "GESAMTABRECHNUNG", waitWith(2, 4, "Datum"));
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(term.atKeyWait[second].at(16, 23).attr, con.screen().color().enhanced());
  EXPECT_EQ(term.atKeyWait[second].at(10, 23).attr, con.screen().color().standard());
  EXPECT_EQ(keyText(second + 1, 12, 51, 8), "01.03.91");
  EXPECT_EQ(keyText(second + 1, 14, 51, 8), "31.03.91");
  const std::size_t device = second + 3;
  EXPECT_EQ(term.atKeyWait[device].at(12, 66).attr, con.screen().color().enhanced());
  EXPECT_EQ(term.atKeyWait[device + 1].at(7, 57).attr, con.screen().color().enhanced()) << "Umsatz";
  EXPECT_EQ(term.atKeyWait[device + 2].at(7, 54).attr, con.screen().color().enhanced())
      << "Buchungsposten";

  // The printed report: overall heading, no internal transfer, no totals,
  // and the final eject handed on.
  auto pages = paper(printer.taken);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(paperAt(pages[0], 1, 4, 15), "GESAMTÜBERSICHT");
  EXPECT_NE(pages[0][1].find('\x9A'), std::string::npos);
  EXPECT_EQ(listedTexts(pages[0]), (std::vector<std::string>{"EINS", "ZWEI", "GIRO"}));
  EXPECT_EQ(paperAt(pages[0], 8, 4, 5), "von: ");
  for (const auto& line : pages[0])
    EXPECT_EQ(line.find("Gesamt"), std::string::npos) << line;
  EXPECT_EQ(printer.taken.substr(printer.taken.size() - 2), "\f\r");
  EXPECT_EQ(printer.ends, 1);
  EXPECT_FALSE(con.device().isPrinter());
}

TEST_F(ReportMenu, WrongDatesShowTheMessageForFiveSecondsThenANewCycle) {
  type("K").key(Key::kDown).enter();  // register 2 ...
  dates("310391", "010391");          // ... but the range is backwards
  term.noKey();
  type("G").toScreen().type("Z");
  runBER();

  const std::size_t message = waitWith(9, 50, "Blödsinn, diese Daten!");
  ASSERT_NE(message, std::string::npos);
  EXPECT_EQ(term.waitedMs(), 5000);
  // Blanked, and the diagram drawn for a new cycle with the filter gone.
  EXPECT_EQ(keyText(message + 1, 9, 50, 22), std::string(22, ' '));
  auto pages = incomePages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(listed(pages[0]), (std::vector<std::string>{"EINS", "ZWEI", "GIRO", "INTERN"}));
  EXPECT_EQ(keyText(pages[0], 1, 4, 15), "GESAMTÜBERSICHT");
}

TEST_F(ReportMenu, HeadingIsTheNameOfTheChosenSource) {
  type("G").toScreen();
  type("K").enter().toScreen();   // after GESAMTÜBERSICHT: the register's name
  sys.sourceName(3) = "Kasse 3";  // a register without bookings
  type("K").key(Key::kDown, 2).enter().toScreen();
  type("Z");
  runBER();
  auto pages = incomePages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(keyText(pages[0], 1, 4, 15), "GESAMTÜBERSICHT");
  EXPECT_EQ(keyText(pages[1], 1, 0, 20), "    Kasse 1         ");
  EXPECT_EQ(listed(pages[1]), std::vector<std::string>{"EINS"});
  EXPECT_EQ(trimmed(keyRow(pages[2], 1)), "");
  EXPECT_TRUE(listed(pages[2]).empty());
}

TEST_F(ReportMenu, NoCashRegisterNamed) {
  sys.sourceName(1).clear();
  sys.sourceName(2).clear();
  type("K").key('x').type("Z");
  runBER();
  const std::size_t message = waitWith(9, 47, "Sie HABEN keine Kasse!");
  ASSERT_NE(message, std::string::npos);
  EXPECT_EQ(keyText(message, 10, 47, 22), "Zurück mit Tastendruck");
  // Back to the report-kind menu, the panel gone.
  EXPECT_EQ(keyText(message + 1, 9, 47, 22), std::string(22, ' '));
  EXPECT_EQ(keyText(message + 1, 10, 23, 13), "KASSENBERICHT");
}

TEST_F(ReportMenu, NoAccountNamedGivesTheReportForAccountOne) {
  sys.sourceName(4).clear();
  key(Key::kDown).enter().toScreen().type("Z");
  runBER();
  auto pages = incomePages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(listed(pages[0]), std::vector<std::string>{"GIRO"});
  EXPECT_EQ(trimmed(keyRow(pages[0], 1)), "");
  EXPECT_EQ(waitWith(9, 47, "Wählen Sie ein Konto:"), std::string::npos)
      << "no key wait in a menu without prompts";
}

TEST_F(ReportMenu, EscInEachMenu) {
  struct Case {
    const char* name;
    std::function<void(ReportMenu&)> keys;
    std::vector<std::string> listed;
    bool report;
    bool totals;
    const char* heading;
  };
  const std::vector<Case> cases = {
      // No source filter: headed as covering everything, not with the
      // name of whichever booking is current (register 2 here).
      {"report kind: all bookings",
       [](ReportMenu& m) { m.esc().toScreen(); },
       {"EINS", "ZWEI", "GIRO", "INTERN"},
       true,
       true,
       "GESAMTÜBERSICHT"},
      {"register: all bookings",
       [](ReportMenu& m) { m.type("K").esc().toScreen(); },
       {"EINS", "ZWEI", "GIRO", "INTERN"},
       true,
       true,
       "GESAMTÜBERSICHT"},
      {"account: all bookings",
       [](ReportMenu& m) { m.key(Key::kDown).enter().esc().toScreen(); },
       {"EINS", "ZWEI", "GIRO", "INTERN"},
       true,
       true,
       "GESAMTÜBERSICHT"},
      {"device: a new cycle without a report",
       [](ReportMenu& m) { m.type("G").dates().esc(); },
       {},
       false,
       false,
       ""},
      {"first option: nothing listed",
       [](ReportMenu& m) { m.type("G").toScreen("\x1b"); },
       {},
       true,
       true,
       "GESAMTÜBERSICHT"},
      {"second option: no totals",
       [](ReportMenu& m) { m.type("G").toScreen("\r", "\x1b"); },
       {"EINS", "ZWEI", "GIRO", "INTERN"},
       true,
       false,
       "GESAMTÜBERSICHT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term.atKeyWait.clear();
    // The current booking is the last one appended (register 2).
    table.clearFilter();
    table.goBottom();
    c.keys(*this);
    type("Z");
    runBER();
    auto pages = incomePages();
    ASSERT_EQ(pages.size(), c.report ? 1u : 0u);
    if (!c.report) continue;
    EXPECT_EQ(listed(pages[0]), c.listed);
    EXPECT_EQ(keyText(pages[0], 1, 4, static_cast<int>(lit(c.heading).size())), c.heading);
    const int r = 3 + static_cast<int>(c.listed.size());
    EXPECT_EQ(keyText(pages[0], r + 2, 4, 5), "von: ");
    EXPECT_EQ(keyText(pages[0], r + 11, 4, 13), c.totals ? "Gesamtumsatz:" : std::string(13, ' '));
  }
}

TEST_F(ReportMenu, EscInThePrinterReadinessWaitStartsANewCycle) {
  // The spooler provision without an lp program.
  printer.steadyStatus = kPrinterUnreachable;
  printer.missing = "lp";
  const std::string message =
      "Druckprogramm \"lp\" fehlt (Paket cups-client)! Weiter mit Taste, Esc: zurück";
  // GESAMTABRECHNUNG, the range, DRUCKER, both options; at the wait one key
  // that only tries again, then Esc; in the new cycle ZURÜCK.
  type("G").dates().type("D").enter().enter();
  key('x').esc().type("Z");
  runBER();

  const std::size_t wait = waitWith(23, 1, message);
  ASSERT_NE(wait, std::string::npos) << keyRow(term.atKeyWait.size() - 1, 23);
  ASSERT_EQ(term.atKeyWait.size(), wait + 3) << "the two keys of the wait, then the report kind";
  EXPECT_EQ(keyText(wait + 1, 23, 1, static_cast<int>(lit(message).size())), message);
  // The report-kind menu of a new cycle: the option box and the message are
  // gone, no "Weiter mit Taste ..." came first.
  const std::size_t menu = wait + 2;
  EXPECT_EQ(keyText(menu, 10, 23, 17), "KASSENBERICHT    ");
  EXPECT_EQ(keyRow(menu, 7).find("Liste"), std::string::npos);
  EXPECT_EQ(keyRow(menu, 23).find("Druckprogramm"), std::string::npos);
  for (std::size_t i = 0; i < term.atKeyWait.size(); ++i) {
    for (int r = 0; r < kRows; ++r)
      EXPECT_NE(keyText(i, r, 0, 20), kWeiter) << "key wait " << i << ", row " << r;
  }
  EXPECT_EQ(printer.taken, "") << "nothing was printed";
  EXPECT_EQ(printer.drops, 1);
  EXPECT_FALSE(con.device().isPrinter());
}

TEST_F(ReportMenu, PrintedAccountReportByteForByte) {
  sys.sourceName(4) = lit("GIRO ÜBERSEE");
  removeBookings();
  book(ymd(1991, 3, 5), 4, "MIETE", -119, -100, -19, 2);
  book(ymd(1991, 3, 6), 4, "ZINS\xFE", 5, 5, 0, 3);
  const auto file = dir.path() / "drucker.prn";
  auto filePrinter = makeFilePrinter(file.string());
  con.device().setPrinter(filePrinter.get());

  key(Key::kDown).enter();          // KONTENBERICHT
  enter();                          // the first account
  dates().enter().enter().enter();  // DRUCKER, internen Bewegungen, Gesamtsummen
  key('x').type("Z");
  runBER();

  const std::string name =
      "GIRO \x9A"
      "BERSEE";
  const std::string zins = std::string("ZINS") + '\0' + std::string(15, ' ');
  const std::string miete = "MIETE" + std::string(15, ' ');
  auto page = [&](const char* direction, const char* io, const std::string& line,
                  const std::string& net2, const std::string& vat2, const std::string& net3,
                  const std::string& net, const std::string& vat, const std::string& gross,
                  const char* grossLabel, int grossCol) {
    std::vector<std::string> rows = {
        "",
        "    " + name,
        std::string("    Datum       ") + direction,
        "                Brutto        Mwst.  Text  ",
        line,
        "",
        layout({{4, "von: "}, {9, "01.03.91"}}),
        layout({{4, "bis: "}, {9, "31.03.91"}}),
        "",
        layout({{4, " 7.0"},
                {9, std::string("% Netto ") + io + ": "},
                {22, amount("0.00")},
                {43, " 7.0"},
                {48, std::string("% Mwst ") + io + ": "},
                {60, amount("0.00")}}),
        layout({{4, "19.0"},
                {9, std::string("% Netto ") + io + ": "},
                {22, amount(net2)},
                {43, "19.0"},
                {48, std::string("% Mwst ") + io + ": "},
                {60, amount(vat2)}}),
        layout({{4, " 0.0"},
                {9, std::string("% Netto ") + io + ": "},
                {22, amount(net3)},
                {43, " 0.0"},
                {48, std::string("% Mwst ") + io + ": "},
                {60, amount("0.00")}}),
        layout({{21, std::string(14, '-') + std::string(24, ' ') + std::string(14, '-')}}),
        layout({{4, std::string("Gesamt Netto ") + io + ": "},
                {22, amount(net)},
                {43, std::string("Gesamt Mwst ") + io + ": "},
                {60, amount(vat)}}),
        "",
        layout({{4, grossLabel},
                {grossCol, amount(gross)},
                {grossCol + 16, "(mit allen internen Bewegungen)"}}),
    };
    std::string bytes;
    for (std::size_t i = 0; i < rows.size(); ++i)
      bytes += (i ? "\r\n" : "") + rows[i];
    return bytes + "\f\r";
  };
  const std::string income = page(
      "Einnahmen", "Ein", layout({{4, "06.03.91"}, {16, amount("5.00")}, {30, " 0.0"}, {37, zins}}),
      "0.00", "0.00", "5.00", "5.00", "0.00", "5.00", "Gesamtumsatz:", 18);
  const std::string expense =
      page("Ausgaben", "Aus",
           layout({{4, "05.03.91"}, {16, amount("-119.00")}, {30, "19.0"}, {37, miete}}), "-100.00",
           "-19.00", "0.00", "-100.00", "-19.00", "-119.00", "Gesamtausgaben:", 20);
  // The page break after the income pass and the expense pass each write
  // the blank at (1, 1): the second one returns with CR over the first.
  const std::string expenseStart = "\r\n    " + name;
  ASSERT_EQ(expense.substr(0, expenseStart.size()), expenseStart);
  const std::string expensePrinted = "\r\n  \r" + expense.substr(2);
  EXPECT_EQ(readFile(file), income + expensePrinted);
  con.device().setPrinter(&printer);
}

}  // namespace
}  // namespace tavo3::test
