// The built program in a real terminal: splash, main screen, the light bar
// and ENDE, as a user sees them.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string_view>

#include "support/storage_context.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::CellStyle;
using test::TmuxSession;

constexpr int kCyan = 3, kBlue = 1;

// The row of the main menu whose prompt is highlighted (black on cyan), or
// -1 when none or more than one is.
int highlightedPrompt(const TmuxSession& s) {
  auto styles = s.captureStyles();
  int found = -1;
  for (int r = 12; r <= 16; ++r) {
    const CellStyle& st = styles[static_cast<std::size_t>(r)][60];
    if (st.bg == kCyan) {
      if (found >= 0) return -1;
      found = r;
    }
  }
  return found;
}

// Reaches the main menu of a first run; `title` as the locale shows it.
void toMainMenu(TmuxSession& s, std::string_view title = "Kassenbuch und Kontoführung") {
  ASSERT_TRUE(s.waitFor("VERSION 1.21", 24, 9)) << s.dump();
  s.sendKeys({"Space"});
  ASSERT_TRUE(s.waitFor("Legen Sie Systemdaten fest!", 15, 50)) << s.dump();
  s.sendKeys({"Space"});
  ASSERT_TRUE(s.waitFor(title, 2, 4)) << s.dump();
  ASSERT_TRUE(s.waitForKeyWait());
}

TEST(MainMenuE2E, SplashMenuBarAndEnde) {
  test::TempDir dir;
  TmuxSession s(dir.path());
  ASSERT_TRUE(s.waitFor("VERSION 1.21", 24, 9)) << s.dump();
  EXPECT_EQ(s.textAt(9, 52, 8), "▓▓▓▓▓▓▓▓");
  s.sendKeys({"Space"});

  // First run: the notice, which a key ends at once.
  ASSERT_TRUE(s.waitFor("Legen Sie Systemdaten fest!", 15, 50)) << s.dump();
  s.sendKeys({"Space"});
  ASSERT_TRUE(s.waitFor("Kassenbuch und Kontoführung", 2, 4)) << s.dump();
  ASSERT_TRUE(s.waitFor(" Organisationsdaten  ", 15, 53)) << s.dump();
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_EQ(s.textAt(9, 49, 25), "Wählen Sie einen Bereich:");
  EXPECT_EQ(s.textAt(24, 9, 12), "VERSION 1.21");

  // The bar starts on "Organisationsdaten"; the other prompts are white on
  // blue, the bar black on cyan.
  EXPECT_EQ(highlightedPrompt(s), 15) << s.dump();
  EXPECT_EQ(s.cellStyle(12, 60).bg, kBlue);

  s.sendKeys({"Up"});
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_EQ(highlightedPrompt(s), 14);
  s.sendKeys({"Down", "Down"});
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_EQ(highlightedPrompt(s), 16);
  EXPECT_FALSE(fs::exists(dir.path() / "DAT.MEM"));

  s.sendKeys({"Enter"});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(s.stderrText(), "");
  EXPECT_TRUE(fs::exists(dir.path() / "DAT.MEM"));
  EXPECT_TRUE(fs::exists(dir.path() / "EA.DBF"));
  EXPECT_TRUE(fs::exists(dir.path() / "EADAT.NTX"));
}

// A hang-up ends the program in good order with status 1; the terminal is
// restored and the data files are left closed.
TEST(MainMenuE2E, HangupEndsInGoodOrder) {
  test::TempDir dir;
  TmuxSession s(dir.path());
  ASSERT_NO_FATAL_FAILURE(toMainMenu(s));
  s.signal(SIGTERM);
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.dump();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(s.stderrText(), "tavo3: Programm beendet durch Signal SIGTERM\n");
  // Only ENDE writes the system data.
  EXPECT_FALSE(fs::exists(dir.path() / "DAT.MEM"));
  EXPECT_TRUE(fs::exists(dir.path() / "EA.DBF"));
}

// NO_COLOR gives the monochrome set: the prompts in reverse video (black on
// white), the bar bright on black.
TEST(MainMenuE2E, NoColorShowsTheMonochromeSet) {
  test::TempDir dir;
  TmuxSession s(dir.path(), {{"NO_COLOR", "1"}});
  toMainMenu(s);
  auto styles = s.captureStyles();
  for (int r = 12; r <= 16; ++r) {
    const CellStyle& st = styles[static_cast<std::size_t>(r)][60];
    EXPECT_EQ(st.fg, -1) << r;
    EXPECT_EQ(st.bg, -1) << r;
    EXPECT_EQ(st.reverse, r != 15) << r;
    EXPECT_EQ(st.bold, r == 15) << r;
  }
}

// A terminal made too small shows the request; keys typed meanwhile are
// dropped, and the screen comes back as soon as there is room.
TEST(MainMenuE2E, TooSmallTerminalAsksForRoomAndRedraws) {
  test::TempDir dir;
  TmuxSession s(dir.path());
  toMainMenu(s);
  s.resize(60, 20);
  ASSERT_TRUE(s.waitFor("Bitte das Terminal auf mindestens 80 × 25 Zeichen", 0, 0)) << s.dump();
  s.sendKeys({"Up"});
  s.resize(80, 25);
  ASSERT_TRUE(s.waitFor("Kassenbuch und Kontoführung", 2, 4)) << s.dump();
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_EQ(highlightedPrompt(s), 15) << s.dump();
  s.sendKeys({"Down", "Enter"});
  EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.dump();
}

// Raw input: Ctrl-C and Ctrl-S are keys of the menu (no interrupt, no flow
// stop), Ctrl-Q is no key of the menu and changes nothing.
TEST(MainMenuE2E, CtrlCSAndQReachTheProgramAsKeys) {
  test::TempDir dir;
  TmuxSession s(dir.path());
  toMainMenu(s);
  s.sendKeys({"C-c", "C-q", "C-s"});
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_EQ(highlightedPrompt(s), 14) << s.dump();
  s.sendKeys({"C-d", "C-d"});
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_EQ(highlightedPrompt(s), 16) << s.dump();
  s.sendKeys({"Enter"});
  EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.dump();
}

// The editing keys and the numeric keypad arrive whatever the terminal calls
// itself: tmux sends the VT220 forms of Home and End, which xterm's
// description does not list, and the keypad in its application mode.
TEST(MainMenuE2E, EditingKeysAreDecodedUnderEachTerm) {
  for (const char* term : {"xterm-256color", "tmux-256color", "screen"}) {
    SCOPED_TRACE(term);
    test::TempDir dir;
    TmuxSession s(dir.path(), {{"TERM", term}});
    toMainMenu(s);
    s.sendKeys({"End"});
    ASSERT_TRUE(s.waitForKeyWait());
    EXPECT_EQ(highlightedPrompt(s), 16) << s.dump();
    s.sendKeys({"Home"});
    ASSERT_TRUE(s.waitForKeyWait());
    EXPECT_EQ(highlightedPrompt(s), 12) << s.dump();

    // The name of account 1: Home, Del, End, Ins, Ctrl-Left and Ctrl-Right.
    s.sendKeys({"End", "Up"});  // Organisationsdaten
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("  Konten  ", 14, 60)) << s.dump();
    s.sendKeys({"Down", "Enter"});
    ASSERT_TRUE(s.waitFor("Geben Sie die Anzahl", 13, 11)) << s.dump();
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("Bezeichnung Konto 1 :", 17, 11)) << s.dump();
    s.sendText("ab cd");
    s.sendKeys({"Home", "DC", "End"});
    s.sendText("x");
    ASSERT_TRUE(s.waitFor("B CDX ", 19, 12)) << s.dump();
    s.sendKeys({"IC", "C-Left"});
    s.sendText("y");
    ASSERT_TRUE(s.waitFor("B YCDX ", 19, 12)) << s.dump();
    s.sendKeys({"Home", "C-Right"});
    s.sendText("z");
    ASSERT_TRUE(s.waitFor("B ZYCDX ", 19, 12)) << s.dump();
    s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitFor("  Konten  ", 14, 60)) << s.dump();

    // The rates: Ctrl-End and Ctrl-Home move between the first and last field.
    s.sendText("m");
    ASSERT_TRUE(s.waitFor("MEHRWERTSTEUER", 7, 14)) << s.dump();
    s.sendKeys({"C-End"});
    s.sendText("5");
    s.sendKeys({"C-Home"});
    s.sendText("1");
    s.sendKeys({"C-w"});
    ASSERT_TRUE(s.waitFor("  Kassen  ", 13, 60)) << s.dump();
    s.sendText("m");
    ASSERT_TRUE(s.waitFor("MEHRWERTSTEUER", 7, 14)) << s.dump();
    // The heading comes before the fields: wait until the dialog asks.
    ASSERT_TRUE(s.waitFor("MWST-SATZ 3: ", 15, 11)) << s.dump();
    ASSERT_TRUE(s.waitForKeyWait());
    EXPECT_EQ(s.textAt(13, 25, 4), " 1.0") << s.dump();
    EXPECT_EQ(s.textAt(14, 25, 4), " 7.0") << s.dump();
    EXPECT_EQ(s.textAt(15, 25, 4), " 5.0") << s.dump();

    // The numeric keypad types its characters, Enter included.
    s.sendKeys({"KP1", "KP6", "KP.", "KP5", "KPEnter", "KP-", "KP3", "KPEnter", "C-w"});
    ASSERT_TRUE(s.waitFor("  Kassen  ", 13, 60)) << s.dump();
    s.sendText("m");
    ASSERT_TRUE(s.waitFor("MEHRWERTSTEUER", 7, 14)) << s.dump();
    ASSERT_TRUE(s.waitFor("MWST-SATZ 3: ", 15, 11)) << s.dump();
    ASSERT_TRUE(s.waitForKeyWait());
    EXPECT_EQ(s.textAt(13, 25, 4), "16.5") << s.dump();
    EXPECT_EQ(s.textAt(14, 25, 4), "-3.0") << s.dump();
  }
}

// A locale without UTF-8 still draws the frames, through the terminal's
// line-drawing set (tmux shows those cells as the letters of that set after
// a shift-out), and letters without a form of their own as look-alikes.
TEST(MainMenuE2E, NonUtf8LocaleDrawsFramesWithTheLineSet) {
  test::TempDir dir;
  TmuxSession s(dir.path(), {{"LANG", "C"}, {"LC_ALL", "C"}});
  toMainMenu(s, "Kassenbuch und Kontofuhrung");
  EXPECT_EQ(s.textAt(1, 0, 78), "l" + std::string(77, 'q')) << s.dump();
  EXPECT_EQ(s.textAt(4, 7, 3), "lqq") << s.dump();
  EXPECT_NE(s.captureEscapes()[1].find("\x0el"), std::string::npos)
      << "the frame is not drawn in the line-drawing set";
  EXPECT_EQ(s.textAt(9, 49, 25), "Wahlen Sie einen Bereich:");
  s.sendKeys({"End", "Enter"});
  EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.dump();
}

// A hang-up, and an interrupt sent from outside, end like SIGTERM: status 1,
// the reason on stderr, no DAT.MEM.
TEST(MainMenuE2E, HangupAndInterruptEndInGoodOrder) {
  const struct {
    int sig;
    const char* name;
  } cases[] = {{SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    TmuxSession s(dir.path());
    toMainMenu(s);
    s.signal(c.sig);
    EXPECT_EQ(s.waitExit(), std::optional<int>(1)) << s.dump();
    EXPECT_EQ(s.stderrText(), std::string("tavo3: Programm beendet durch Signal ") + c.name + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "DAT.MEM"));
  }
}

// Alt-C pauses with the procedure's name on row 0; Y goes on, any other key
// ends the program with the pause line on stderr.
TEST(MainMenuE2E, AltCPausesAndEnds) {
  test::TempDir dir;
  TmuxSession s(dir.path());
  toMainMenu(s);
  s.sendKeys({"M-c"});
  ASSERT_TRUE(s.waitFor("proc TAVO3 line ", 0, 0)) << s.dump();
  EXPECT_EQ(s.textAt(0, 61, 12), "  Continue? ");
  s.sendText("y");
  ASSERT_TRUE(s.waitFor(std::string(80, ' '), 0, 0)) << s.dump();
  s.sendKeys({"Up"});
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_EQ(highlightedPrompt(s), 14);
  s.sendKeys({"M-c"});
  ASSERT_TRUE(s.waitFor("paused...", 0)) << s.dump();
  s.sendText("n");
  EXPECT_EQ(s.waitExit(), std::optional<int>(1)) << s.dump();
  EXPECT_EQ(s.stderrText().rfind("proc TAVO3 line ", 0), 0u) << s.stderrText();
  EXPECT_FALSE(fs::exists(dir.path() / "DAT.MEM"));
}

}  // namespace
}  // namespace tavo3
