// Failures in the built program, as a user meets them: a printer that takes
// no byte asks whether to give up, and an error in the middle of a printed
// report ends the program with its line, on the terminal and not on paper.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "books/system_data.h"
#include "storage/table.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::TmuxSession;
using test::waitUntil;

// Files of a previous run, written in-process: DAT.MEM with one register and
// EA.DBF with one booking of today for it.
class PreviousRun {
 public:
  explicit PreviousRun(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~PreviousRun() { fs::current_path(previous_); }

  void systemData() {
    SystemData sys;
    sys.sourceName(1) = "Hauptkasse";
    ASSERT_TRUE(saveSystemData(run_.environment(), sys, "DAT.MEM"));
  }
  void table(const std::vector<FieldDef>& fields) {
    BookingTable t(run_.environment());
    ASSERT_TRUE(t.create("EA.DBF", fields));
    t.appendBlank();
    for (const FieldDef& f : fields) {
      if (f.name == "DATUM") t.store("DATUM", SystemClock().today());
      if (f.name == "QUELLE" || f.name == "MWST") t.store(f.name, 1.0);
      if (f.name == "TEXT") t.store("TEXT", std::string_view("Barverkauf"));
      if (f.name == "BRUTTO" || f.name == "BMWST") t.store(f.name, 11.9);
      if (f.name == "NETTO") t.store("NETTO", std::string_view("zehn"));
    }
  }

 private:
  fs::path previous_;
  test::StorageContext run_;
};

// From the splash to the printed cash report of register 1 over the last
// thirty days, with all movements and totals.
void startPrintedCashReport(TmuxSession& s) {
  test::Shop(s).start(false);
  ASSERT_TRUE(s.waitFor("      Berichte       ", 14, 53)) << s.dump();
  s.sendText("B");
  ASSERT_TRUE(s.waitFor("KASSENBERICHT", 10, 23)) << s.dump();
  s.sendText("K");
  ASSERT_TRUE(s.waitFor("KASSE 1", 11, 49)) << s.dump();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitForKeyWait()) << s.dump();
  s.sendKeys({"Enter", "Enter"});
  ASSERT_TRUE(s.waitFor("DRUCKER", 12, 66)) << s.dump();
  s.sendText("D");
  ASSERT_TRUE(s.waitFor("internen Bewegungen", 7, 32)) << s.dump();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Gesamtsummen", 7, 32)) << s.dump();
  s.sendKeys({"Enter"});
}

TEST(ErrorsE2E, PrinterOnDevFullAsksRetriesAndEndsOnJa) {
  test::TempDir dir;
  {
    PreviousRun run(dir.path());
    run.systemData();
  }
  const std::string datMem = test::readFile(dir.path() / "DAT.MEM");
  TmuxSession s(dir.path(), {{"TAVO3_PRINTER", "/dev/full"}});
  startPrintedCashReport(s);

  const std::string question = "Druckerfehler !!  Abbruch ?";
  ASSERT_TRUE(s.waitFor(question, 23, 22)) << s.dump();
  EXPECT_EQ(s.textAt(22, 20, 1), "┌");
  EXPECT_EQ(s.textAt(24, 59, 1), "┘");
  EXPECT_EQ(s.textAt(23, 50, 2), "JA");
  EXPECT_EQ(s.textAt(23, 53, 4), "NEIN");

  // NEIN: the same byte again, which fails again, so the question returns.
  // The bar is first moved to JA, so that NEIN highlighted again shows the
  // second question (keys typed before it would be dropped).
  constexpr int kRed = 4;
  ASSERT_EQ(s.cellStyle(23, 53).bg, kRed) << "NEIN is not highlighted first";
  s.sendKeys({"Left"});
  ASSERT_TRUE(waitUntil([&] { return s.cellStyle(23, 50).bg == kRed; })) << s.dump();
  s.sendText("N");
  ASSERT_TRUE(waitUntil([&] { return s.cellStyle(23, 53).bg == kRed; })) << s.dump();
  ASSERT_TRUE(s.waitFor(question, 23, 22)) << s.dump();
  ASSERT_TRUE(s.waitForKeyWait());
  ASSERT_TRUE(s.running());
  s.sendText("J");
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 1);
  EXPECT_NE(s.stderrText().find("Druckerfehler !!  Abbruch"), std::string::npos) << s.stderrText();
  // Ending on an error never saves the system data.
  EXPECT_EQ(test::readFile(dir.path() / "DAT.MEM"), datMem);
}

TEST(ErrorsE2E, ErrorDuringAPrintedReportEndsWithItsLineOffThePaper) {
  test::TempDir dir;
  {
    // A table from elsewhere whose NETTO holds text.
    PreviousRun run(dir.path());
    run.systemData();
    run.table({{"DATUM", 'D', 8, 0},
               {"QUELLE", 'N', 1, 0},
               {"TEXT", 'C', 20, 0},
               {"BRUTTO", 'N', 12, 2},
               {"NETTO", 'C', 12, 0},
               {"BMWST", 'N', 12, 2},
               {"MWST", 'N', 1, 0}});
  }
  TmuxSession s(dir.path());
  startPrintedCashReport(s);
  // The program ends at once; the terminal gets its screen back, and the
  // line that stood on row 0 follows on stderr.
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 1);
  const std::string err = s.stderrText();
  EXPECT_EQ(err.rfind("Proc WIR line ", 0), 0u) << err;
  EXPECT_NE(err.find(", type mismatch\n"), std::string::npos) << err;

  // The report had begun on the printer, and the error line is not on it.
  const std::string paper = test::readFile(dir.path() / "printer.out");
  EXPECT_FALSE(paper.empty());
  EXPECT_EQ(paper.find("Proc"), std::string::npos);
  EXPECT_EQ(paper.find("mismatch"), std::string::npos);
}

}  // namespace
}  // namespace tavo3
