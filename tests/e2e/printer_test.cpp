// Printers that are not there or never answer, in the built program: no lp
// installed (the default provision), a FIFO nobody reads, an lp that never
// exits. The user can always go back or end, and signals end the program in
// good order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/processes.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::processGone;
using test::TmuxSession;
using test::waitUntil;

// From the main menu to an overall statement on the printer, with all
// movements and totals; the report starts after the last Enter.
void startPrintedOverallStatement(TmuxSession& s) {
  ASSERT_TRUE(s.waitFor("      Berichte       ", 14, 53)) << s.dump();
  s.sendText("B");
  ASSERT_TRUE(s.waitFor("KASSENBERICHT", 10, 23)) << s.dump();
  s.sendText("G");
  ASSERT_TRUE(s.waitForKeyWait()) << s.dump();
  s.sendKeys({"Enter", "Enter"});
  ASSERT_TRUE(s.waitFor("DRUCKER", 12, 66)) << s.dump();
  s.sendText("D");
  ASSERT_TRUE(s.waitFor("internen Bewegungen", 7, 32)) << s.dump();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Gesamtsummen", 7, 32)) << s.dump();
  s.sendKeys({"Enter"});
}

// A stand-in lp in `bin` that takes its job and never exits; it writes its
// pid and that of the child it waits for.
void writeHangingLp(const fs::path& bin) {
  fs::create_directories(bin);
  test::writeFile(bin / "lp", "#!/bin/sh\necho $$ > '" + (bin / "lp.pid").string() + "'\ncat > '" +
                                  (bin / "job").string() + "'\nsleep 1000 &\necho $! > '" +
                                  (bin / "sleep.pid").string() + "'\nwait\n");
  fs::permissions(bin / "lp", fs::perms::owner_all);
}

pid_t pidIn(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(PrinterE2E, WithoutLpTheWaitSaysSoAndEscGoesBackSoEndeSaves) {
  test::TempDir dir;
  const fs::path bin = dir.path() / "bin";  // a PATH without lp
  fs::create_directories(bin);
  TmuxSession::Options options{dir.path(), {{"PATH", bin.string()}}, {}, 80, 25, {"TAVO3_PRINTER"}};
  TmuxSession s(options);
  test::Shop(s).start(true);
  startPrintedOverallStatement(s);

  const std::string message =
      "Druckprogramm \"lp\" fehlt (Paket cups-client)! Weiter mit Taste, Esc: zurück";
  ASSERT_TRUE(s.waitFor(message, 23, 1)) << s.dump();
  // Any other key looks again.
  s.sendText("x");
  ASSERT_TRUE(s.waitForStable()) << s.dump();
  EXPECT_EQ(s.textAt(23, 1, 13), "Druckprogramm");
  s.sendKeys({"Escape"});
  // A new report cycle: the option box and the message are gone.
  ASSERT_TRUE(waitUntil([&] { return s.row(23).find("Druckprogramm") == std::string::npos; }))
      << s.dump();
  ASSERT_TRUE(s.waitFor("KASSENBERICHT", 10, 23)) << s.dump();
  EXPECT_EQ(s.row(7).find("Liste"), std::string::npos) << s.dump();
  ASSERT_TRUE(s.waitForKeyWait()) << s.dump();
  s.sendText("Z");
  ASSERT_FALSE(fs::exists(dir.path() / "DAT.MEM"));
  test::Shop shop(s);
  shop.atMainMenu();
  auto status = shop.ende();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 0) << s.stderrText();
  EXPECT_TRUE(fs::exists(dir.path() / "DAT.MEM")) << "ENDE saved the system data";
}

TEST(PrinterE2E, FifoWithoutReaderGivesThePrinterErrorAndSigtermEnds) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "drucker.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TmuxSession s(dir.path(), {{"TAVO3_PRINTER", fifo.string()}});
  test::Shop(s).start(true);
  startPrintedOverallStatement(s);
  ASSERT_TRUE(s.waitFor("Druckerfehler !!  Abbruch ?", 23, 22)) << s.dump();
  s.signal(SIGTERM);
  auto status = s.waitExit(10s);
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM\n" << s.dump();
  EXPECT_EQ(*status, 1);
  EXPECT_NE(s.stderrText().find("SIGTERM"), std::string::npos) << s.stderrText();
}

TEST(PrinterE2E, LpThatNeverExitsIsEndedWithTheProgramOnEachSignal) {
  const std::pair<int, const char*> signals[] = {
      {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
  for (auto [sig, name] : signals) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const fs::path bin = dir.path() / "bin";
    writeHangingLp(bin);
    TmuxSession::Options options{
        dir.path(), {{"PATH", bin.string() + ":/usr/bin:/bin"}}, {}, 80, 25, {"TAVO3_PRINTER"}};
    TmuxSession s(options);
    test::Shop(s).start(true);
    startPrintedOverallStatement(s);
    // The job has been handed over and lp waits for its child.
    ASSERT_TRUE(waitUntil([&] { return pidIn(bin / "sleep.pid") > 0; })) << s.dump();
    const pid_t lp = pidIn(bin / "lp.pid"), child = pidIn(bin / "sleep.pid");
    EXPECT_NE(test::readFile(bin / "job").find("GESAMT"), std::string::npos);
    s.signal(sig);
    auto status = s.waitExit(10s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal\n" << s.dump();
    EXPECT_EQ(*status, 1);
    EXPECT_NE(s.stderrText().find(name), std::string::npos) << s.stderrText();
    EXPECT_TRUE(waitUntil([&] { return processGone(lp) && processGone(child); }, 5s))
        << "lp and its child were ended";
  }
}

TEST(PrinterE2E, LpThatDoesNotFinishInTimeTakesThePrinterErrorPath) {
  test::TempDir dir;
  const fs::path bin = dir.path() / "bin";
  writeHangingLp(bin);
  TmuxSession::Options options{
      dir.path(), {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"TAVO3_PRINTER_TIMEOUT", "1"}},
      {},         80,
      25,         {"TAVO3_PRINTER"}};
  TmuxSession s(options);
  test::Shop(s).start(true);
  startPrintedOverallStatement(s);
  ASSERT_TRUE(s.waitFor("Druckerfehler !!  Abbruch ?", 23, 22, 10s)) << s.dump();
  const pid_t lp = pidIn(bin / "lp.pid"), child = pidIn(bin / "sleep.pid");
  EXPECT_TRUE(processGone(lp) && processGone(child)) << "lp is ended when it is given up on";
  s.sendText("J");
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 1);
}

}  // namespace
}  // namespace tavo3
