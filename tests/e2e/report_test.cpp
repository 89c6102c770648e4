// The built program in a real terminal: an overall statement printed to a
// file printer (TAVO3_PRINTER=/path/file), and the file read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "books/system_data.h"
#include "support/printed_rows.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

using test::amount;
using test::layout;
using test::TmuxSession;

// Rows 5 to 11 of a closing block below the booking lines: the amounts per
// rate for 0 / 7 / 14 percent, the totals and the gross line.
std::vector<std::string> totals(const char* io, const std::vector<std::string>& net,
                                const std::vector<std::string>& vat, const std::string& sumNet,
                                const std::string& sumVat, const char* grossLabel, int grossCol,
                                const std::string& gross) {
  const char* rates[] = {" 0.0", " 7.0", "14.0"};
  std::vector<std::string> rows;
  for (int k = 0; k < 3; ++k)
    rows.push_back(layout({{4, rates[k]},
                           {9, std::string("% Netto ") + io + ": "},
                           {22, amount(net[k])},
                           {43, rates[k]},
                           {48, std::string("% Mwst ") + io + ": "},
                           {60, amount(vat[k])}}));
  rows.push_back(
      layout({{21, std::string(14, '-') + std::string(24, ' ') + std::string(14, '-')}}));
  rows.push_back(layout({{4, std::string("Gesamt Netto ") + io + ": "},
                         {22, amount(sumNet)},
                         {43, std::string("Gesamt Mwst ") + io + ": "},
                         {60, amount(sumVat)}}));
  rows.push_back("");
  rows.push_back(layout({{4, grossLabel},
                         {grossCol, amount(gross)},
                         {grossCol + 16, "(mit allen internen Bewegungen)"}}));
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string bytes;
  for (std::size_t i = 0; i < rows.size(); ++i)
    bytes += (i ? "\r\n" : "") + rows[i];
  return bytes;
}

// DAT.MEM and EA.DBF as an earlier run left them: one register, one
// account, the rates 0 / 7 / 14, three bookings in March 1991, and the index.
void writeData(const std::filesystem::path& dir) {
  SystemData sys;
  sys.sourceName(1) = "Kasse 1";
  sys.sourceName(4) = "GIROKONTO";
  test::writeSystemData(dir, sys);
  test::writeBookings(dir, {
                               {1991, 3, 1, 1, "BARVERKAUF", 107, 100, 7, 2},
                               {1991, 3, 2, 4, "INTERN", -50, -50, 0, 1},
                               {1991, 3, 20, 1, "WARE", 114, 100, 14, 3},
                           });
  test::writeIndex(dir);
}

TEST(ReportE2E, OverallStatementPrintedToAFile) {
  test::TempDir dir;
  writeData(dir.path());
  const auto printed = dir.path() / "bericht.prn";
  TmuxSession s(dir.path(), {{"TAVO3_PRINTER", printed.string()}});
  test::Shop(s).start(false);
  ASSERT_TRUE(s.waitFor("      Berichte       ", 14, 53)) << s.dump();
  s.sendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(s.waitFor("│ BERICHTE ├", 13, 8)) << s.dump();
  s.sendText("G");
  ASSERT_TRUE(s.waitForKeyWait()) << s.dump();
  s.sendText("010391");
  s.sendKeys({"Enter"});
  s.sendText("310391");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("31.03.91", 14, 51)) << s.dump();
  ASSERT_TRUE(s.waitForKeyWait()) << s.dump();
  s.sendKeys({"Enter"});  // DRUCKER
  ASSERT_TRUE(s.waitFor("Liste mit allen internen Bewegungen oder Umsatz ?", 7, 16)) << s.dump();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Liste mit allen Gesamtsummen oder nur Buchungsposten ?", 7, 16))
      << s.dump();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Weiter mit Taste ...")) << s.dump();

  // The report is in the file once its last page is out.
  const std::string bytes = test::readFile(printed);
  EXPECT_EQ(bytes.substr(0, 23),
            "\r\n    GESAMT\x9A"
            "BERSICHT\r\n");
  EXPECT_NE(bytes.find("    Datum       Einnahmen\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("    01.03.91          107.00   7.0   BARVERKAUF"), std::string::npos);
  EXPECT_NE(bytes.find("    20.03.91          114.00  14.0   WARE"), std::string::npos);
  EXPECT_NE(bytes.find("    02.03.91          -50.00   0.0   INTERN"), std::string::npos);
  EXPECT_NE(bytes.find("    Gesamtumsatz:       221.00    (mit allen internen Bewegungen)"),
            std::string::npos);
  EXPECT_NE(bytes.find("    Gesamtausgaben:       -50.00    (mit allen internen Bewegungen)"),
            std::string::npos);
  // Two pages, each ended by FF CR.
  EXPECT_EQ(bytes.find("\f\r"), bytes.find("Gesamtumsatz:") + 61);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\f\r");
  std::size_t ejects = 0;
  for (char c : bytes)
    ejects += c == '\f';
  EXPECT_EQ(ejects, 2u);

  // The whole file, byte for byte. The first report of the run starts on the
  // printer's row 0: CR LF, one blank up to column 1 and the blank itself.
  // The expense page starts with the page break's blank at (1, 1) and the
  // pass's own one over it (CR, then the blank again).
  const std::string heading =
      "    GESAMT\x9A"
      "BERSICHT";
  const std::string columns = "                Brutto        Mwst.  Text  ";
  const auto line = [](const char* datum, const char* brutto, const char* rate,
                       const std::string& text) {
    return layout({{4, datum}, {16, amount(brutto)}, {30, rate}, {37, text}}) +
           std::string(20 - text.size(), ' ');
  };
  std::vector<std::string> income = {"",
                                     heading,
                                     "    Datum       Einnahmen",
                                     columns,
                                     line("01.03.91", "107.00", " 7.0", "BARVERKAUF"),
                                     line("20.03.91", "114.00", "14.0", "WARE"),
                                     "",
                                     "    von: 01.03.91",
                                     "    bis: 31.03.91",
                                     ""};
  for (auto& row : totals("Ein", {"0.00", "100.00", "100.00"}, {"0.00", "7.00", "14.00"}, "200.00",
                          "21.00", "Gesamtumsatz:", 18, "221.00"))
    income.push_back(row);
  std::vector<std::string> expense = {heading,
                                      "    Datum       Ausgaben",
                                      columns,
                                      line("02.03.91", "-50.00", " 0.0", "INTERN"),
                                      "",
                                      "    von: 01.03.91",
                                      "    bis: 31.03.91",
                                      ""};
  for (auto& row : totals("Aus", {"-50.00", "0.00", "0.00"}, {"0.00", "0.00", "0.00"}, "-50.00",
                          "0.00", "Gesamtausgaben:", 20, "-50.00"))
    expense.push_back(row);
  EXPECT_EQ(bytes, joined(income) + "\f\r\r\n  \r" + joined(expense) + "\f\r");

  s.sendKeys({"Space"});
  ASSERT_TRUE(s.waitFor("│ ZURÜCK │", 18, 9)) << s.dump();
  s.sendText("Z");
  ASSERT_TRUE(s.waitFor("Wählen Sie einen Bereich:", 9, 49)) << s.dump();
  s.sendKeys({"Down", "Down", "Enter"});  // from Berichte to ENDE
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 0) << s.stderrText();
}

}  // namespace
}  // namespace tavo3
