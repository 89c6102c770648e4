// The change journal in a real terminal: a first month with changes,
// deletions and the 26th deletion's reorganisation, checked by
// tavo3-pruefen; an outside change of EA.DBF; a journal line edited by hand;
// a cut last line; and a kill -9 at each key wait of a change.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::Shop;
using test::TmuxSession;

using Checked = test::CommandRun;

// tavo3-pruefen on `dir`; its output and exit status.
Checked runChecker(const fs::path& dir, const std::string& options = "") {
  return test::runCommand(std::string(TAVO3_PRUEFEN) + " " + options + " " +
                          test::shellQuoted(dir.string()));
}

std::vector<std::string> journalLines(const fs::path& dir) {
  std::ifstream in(dir / "EAPROT.LOG", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

std::size_t countKind(const std::vector<std::string>& lines, const std::string& kind) {
  std::size_t n = 0;
  for (const auto& l : lines)
    if (l.find("\"art\":\"" + kind + "\"") != std::string::npos) ++n;
  return n;
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A shop whose DAT.MEM counts 24 deletions, so the second deletion of the
// month reorganises.
void prepareShop(const fs::path& dir) {
  SystemData sys;
  sys.KZAEHL = Number::integer(24);
  sys.sourceName(1) = "Kasse 1";
  test::writeSystemData(dir, sys);
}

// The first month, from an empty table: four bookings of today (a typed
// two-digit year means 19yy, which the cash-book deadline would rightly call
// late), a change, two deletions (the second is the 26th), ENDE.
void firstMonth(const fs::path& dir) {
  TmuxSession s(dir);
  Shop shop(s);
  shop.start(false);
  shop.openFolder(true, 1);
  shop.book("", 'S', "ERLOES", "100", "1");
  shop.book("", 'S', "ERLOES", "200", "1");
  shop.book("", 'S', "ERLOES", "300", "1");
  shop.book("", 'S', "ERLOES", "400", "1");
  shop.changeAmount("450");
  shop.deleteCurrent("j");
  shop.deleteCurrent("j");
  shop.closeFolder(true);
  ASSERT_EQ(shop.ende(), 0) << s.stderrText();
}

// The command line in German: the help, and a usage error as one line with
// status 2 (the command-line library's own texts are English).
TEST(CheckerCommandLine, HelpAndUsageErrorsAreGerman) {
  test::TempDir dir;
  const Checked help = runChecker(dir.path(), "--help");
  EXPECT_EQ(help.status, 0);
  for (const char* german : {"Aufruf: tavo3-pruefen", "Optionen:", "diese Hilfe zeigen"})
    EXPECT_NE(help.out.find(german), std::string::npos) << help.out;
  for (const char* english : {"Usage", "Options:", "Print this help", "TEXT", "NONNEGATIVE"})
    EXPECT_EQ(help.out.find(english), std::string::npos) << help.out;
  const struct {
    const char* options;
    const char* line;
  } cases[] = {
      {"--bogus", "tavo3-pruefen: unbekannte Angabe: --bogus (Hilfe mit --help)\n"},
      {"--frist -1", "tavo3-pruefen: ungültiger Wert für --frist (Hilfe mit --help)\n"},
  };
  for (const auto& c : cases) {
    const Checked r = runChecker(dir.path(), c.options);
    EXPECT_EQ(r.status, 2) << c.options;
    EXPECT_EQ(r.out, c.line) << c.options;
  }
  // An option takes one value: what follows it is the directory.
  prepareShop(dir.path());
  test::writeBookings(dir.path(), test::earlierBookings());
  const Checked opening =
      runChecker(dir.path(), "--anfangsbestand 1=25 --frist-kasse 2 --anfangsbestand 2=10,50");
  // Taken as the folder to check (which has no journal yet).
  EXPECT_EQ(opening.out, "tavo3-pruefen: In " + dir.path().string() +
                             " steht kein Änderungsprotokoll EAPROT.LOG (tavo3 legt es beim "
                             "ersten Start an).\n");
}

TEST(JournalStoryE2E, AFirstMonthThenAnOutsideChange) {
  test::TempDir dir;
  prepareShop(dir.path());
  firstMonth(dir.path());

  auto lines = journalLines(dir.path());
  EXPECT_EQ(countKind(lines, "neu"), 4u);
  EXPECT_EQ(countKind(lines, "aenderung"), 1u);
  EXPECT_EQ(countKind(lines, "loeschung"), 2u);
  EXPECT_EQ(countKind(lines, "reorganisation"), 1u);
  EXPECT_EQ(countKind(lines, "systemdaten"), 1u);  // KZAEHL went back to 0
  EXPECT_EQ(countKind(lines, "ende"), 1u);
  auto c = runChecker(dir.path());
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_NE(c.out.find("aenderung"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("reorganisation"), std::string::npos) << c.out;
  // The counts name the kinds in German words.
  EXPECT_NE(c.out.find("Einträge nach Art: Änderung 1; Ende 1; Löschung 2; Neueingabe 4;"),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("BRUTTO \"400.00\" -> \"450.00\""), std::string::npos) << c.out;

  // Another dBASE writer changes the text of the first booking.
  const auto img = test::readDbf(dir.path() / "EA.DBF");
  ASSERT_EQ(img.count, 2u);
  std::string bytes = test::readFile(dir.path() / "EA.DBF");
  const std::size_t text = img.headerLength + 10;
  ASSERT_EQ(bytes.substr(text, 6), "ERLOES");
  bytes.replace(text, 6, "GEAEND");
  writeFile(dir.path() / "EA.DBF", bytes);

  {
    TmuxSession s(dir.path());
    Shop shop(s);
    ASSERT_TRUE(s.waitFor("VERSION 1.21", 24));
    s.sendKeys({"Space"});
    ASSERT_TRUE(s.waitFor("Achtung: 1 Buchung wurde außerhalb des Programms geändert.", 19))
        << s.dump();
    s.sendKeys({"Space"});
    shop.atMainMenu();
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }
  lines = journalLines(dir.path());
  ASSERT_EQ(countKind(lines, "fremdaenderung"), 1u);
  c = runChecker(dir.path());
  // The change found at the start stays a finding: the start that recorded
  // it does not make the books clean again.
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_NE(c.out.find("beim Start von außen geändert vorgefunden: TEXT \"ERLOES\" -> \"GEAEND\""),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("fremdaenderung  Satz 1"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("TEXT \"ERLOES\" -> \"GEAEND\""), std::string::npos) << c.out;

  // A line edited by hand: the checker names it.
  lines = journalLines(dir.path());
  std::string edited;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    if (i == 2) l.replace(l.find("ERLOES"), 6, "ERLOEZ");
    edited += l + "\n";
  }
  const std::string sound = test::readFile(dir.path() / "EAPROT.LOG");
  writeFile(dir.path() / "EAPROT.LOG", edited);
  c = runChecker(dir.path());
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_NE(c.out.find("Zeile 3: die Kette hält hier nicht"), std::string::npos) << c.out;
  auto j = runChecker(dir.path(), "--json");
  EXPECT_EQ(j.status, 1);
  EXPECT_NE(j.out.find("\"zeile\": 3"), std::string::npos) << j.out;

  // A cut last line: the next start goes on after the last whole entry.
  writeFile(dir.path() / "EAPROT.LOG", sound.substr(0, sound.size() - 40));
  EXPECT_EQ(runChecker(dir.path()).status, 1);
  {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(false);
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }
  lines = journalLines(dir.path());
  EXPECT_EQ(countKind(lines, "fortsetzung"), 1u);
  c = runChecker(dir.path());
  EXPECT_EQ(c.status, 1) << c.out;  // the outside change above, still
  EXPECT_NE(c.out.find("beim Start von außen geändert vorgefunden"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("unvollständige letzte Zeile abgeschnitten"), std::string::npos) << c.out;
}

TEST(JournalStoryE2E, AKillAtEachKeyWaitOfAChangeIsExplainedAtTheNextStart) {
  test::TempDir base;
  prepareShop(base.path());
  {
    TmuxSession s(base.path());
    Shop shop(s);
    shop.start(false);
    shop.openFolder(true, 1);
    shop.book("", 'S', "ERLOES", "100", "1");
    shop.closeFolder(true);
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }
  // The keys of a change after V: date, text, a new amount, the selector.
  const std::vector<std::string> keys = {"Enter", "Enter", "7", "5", "Enter", "2", "Enter"};
  for (std::size_t k = 0; k <= keys.size(); ++k) {
    SCOPED_TRACE("killed after " + std::to_string(k) + " keys of the change");
    test::TempDir dir;
    for (const auto& f : fs::directory_iterator(base.path()))
      fs::copy(f.path(), dir.path() / f.path().filename());
    {
      TmuxSession s(dir.path());
      Shop shop(s);
      shop.start(false);
      shop.openFolder(true, 1);
      s.sendText("V");
      ASSERT_TRUE(s.waitFor("Mehrwertstatz: ", 16));
      shop.settle();
      for (std::size_t i = 0; i < k; ++i) {
        if (keys[i] == "Enter")
          s.sendKeys({"Enter"});
        else
          s.sendText(keys[i]);
        shop.settle();
      }
      const int pid = test::programIn(dir.path());
      ASSERT_GT(pid, 0);
      ::kill(pid, SIGKILL);
      ASSERT_TRUE(test::waitGone(dir.path()));
    }
    {
      TmuxSession s(dir.path());
      Shop shop(s);
      shop.start(false);
      ASSERT_EQ(shop.ende(), 0) << s.stderrText();
    }
    const auto lines = journalLines(dir.path());
    EXPECT_GE(countKind(lines, "abbruch"), 1u);
    const auto c = runChecker(dir.path());
    EXPECT_EQ(c.status, 0) << c.out;
  }
}

}  // namespace
}  // namespace tavo3
