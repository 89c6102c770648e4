// Console: output through masks and widths, line output, the printer device
// leaving the screen alone, key waits on the virtual clock, flushing and the
// Alt-C pause, also inside printed output.
#include "ui/terminal/console.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "support/scripted_terminal.h"

namespace tavo3 {
namespace {

using test::ScriptedTerminal;

class ConsoleTest : public ::testing::Test {
 protected:
  std::string row(int r) const { return con.screen().rowText(r); }
  ScriptedTerminal term;
  Console con{term, term};
};

TEST(ApplyTextMask, OneCharacterPerMaskCharacter) {
  struct Case {
    const char* text;
    const char* mask;
    const char* expected;
  };
  const Case cases[] = {
      {"abc\x84x", "!!!!!", "ABC\x84X"},  // the umlaut stays as it is
      {"hello", "!!", "HE"},
      {"hi", "!!!!!", "HI"},
      {"a1b", "9X!", "a1B"},
      {"abc", "", "abc"},
      {"", "!!!", ""},
      {"zZ{", "!!!", "ZZ{"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(applyTextMask(c.text, c.mask), c.expected) << c.text << " / " << c.mask;
}

TEST_F(ConsoleTest, SayFormsAndCursor) {
  con.setColor("W/B");
  con.say(2, 4, "Text");
  EXPECT_EQ(con.screen().text(2, 4, 4), "Text");
  EXPECT_EQ(con.screen().at(2, 4).attr, 0x17);
  EXPECT_EQ(con.screen().row(), 2);
  EXPECT_EQ(con.screen().col(), 8);

  con.sayMask(3, 0, "ja", "!");
  EXPECT_EQ(con.screen().text(3, 0, 2), "J ");

  con.sayNumber(4, 0, Number::integer(7));
  EXPECT_EQ(con.screen().text(4, 0, 11), "         7 ");
  EXPECT_EQ(con.screen().col(), 10);
  con.sayNumber(5, 0, Number(7, 12, 1));
  EXPECT_EQ(con.screen().text(5, 0, 12), "         7.0");

  con.sayMask(6, 0, -1234.565, "999999999.99");
  EXPECT_EQ(con.screen().text(6, 0, 12), "    -1234.57");
  EXPECT_EQ(con.screen().col(), 12);

  con.sayDate(7, 0, *Date::fromYmd(1991, 2, 28));
  EXPECT_EQ(con.screen().text(7, 0, 8), "28.02.91");
  con.sayDate(8, 0, Date());
  EXPECT_EQ(con.screen().text(8, 0, 8), "        ");
  EXPECT_EQ(con.screen().col(), 8);
}

TEST_F(ConsoleTest, NewLineBelowCursorAndScrollsAtBottom) {
  con.say(5, 10, "abc");
  con.newLine("next");
  EXPECT_EQ(con.screen().text(6, 0, 5), "next ");
  EXPECT_EQ(con.screen().row(), 6);
  EXPECT_EQ(con.screen().col(), 4);

  con.say(23, 0, "row23");
  con.say(24, 0, "row24");
  con.newLine("new");
  EXPECT_EQ(con.screen().text(22, 0, 5), "row23");
  EXPECT_EQ(con.screen().text(23, 0, 5), "row24");
  EXPECT_EQ(row(24), "new" + std::string(77, ' '));
  EXPECT_EQ(con.screen().row(), 24);
}

struct RecordingPort : PrinterPort {
  std::uint8_t status() override { return 0x90; }
  bool write(std::uint8_t b) override {
    bytes += static_cast<char>(b);
    return true;
  }
  std::string bytes;
};

TEST_F(ConsoleTest, PrinterDeviceLeavesScreenAlone) {
  RecordingPort port;
  con.device().setPrinter(&port);
  con.say(1, 1, "screen");
  const ScreenImage before = con.screen().save();
  con.device().toPrinter();
  con.say(1, 1, "printer");
  con.sayNumber(2, 0, Number::integer(5));
  con.sayDate(3, 0, *Date::fromYmd(2000, 1, 1));
  con.sayMask(4, 0, 1.5, "99.9");
  con.clearScreen();
  con.clearLine(1, 0);
  con.clearArea(0, 0);
  con.clearRect(0, 0, 5, 5);
  const ScreenImage after = con.screen().save();
  EXPECT_TRUE(before.cells == after.cells);
  // The formatted forms went to the printer instead.
  for (const char* part : {"printer", "         5", "01.01.00", " 1.5"})
    EXPECT_NE(port.bytes.find(part), std::string::npos) << part;
  con.device().toScreen();
  con.clearScreen();
  EXPECT_EQ(con.screen().text(1, 1, 6), "      ");
}

TEST_F(ConsoleTest, ColorAndCursorOptions) {
  con.setColor("W/B,/BG,,,+W/B");
  const std::string saved = con.getColor();
  con.setColor("GR+/,+W/R,,,B/W");
  con.setColor(saved);
  EXPECT_EQ(con.screen().color().standard(), 0x17);
  EXPECT_EQ(con.screen().color().enhanced(), 0x30);
  EXPECT_EQ(con.screen().color().unselected(), 0x1F);
  con.cursorOn(true);
  EXPECT_TRUE(con.screen().cursorVisible());
  con.cursorOn(false);
  EXPECT_FALSE(con.screen().cursorVisible());
  EXPECT_TRUE(con.isColor());
  term.setColor(false);
  EXPECT_FALSE(con.isColor());
}

TEST_F(ConsoleTest, TimedWaitEndsOnKeyOrAfterTheTime) {
  term.key('a').noKey();
  auto k = con.inkey(3);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->code, 'a');
  EXPECT_FALSE(con.inkey(3).has_value());
  EXPECT_EQ(term.waitedMs(), 3000);
  EXPECT_TRUE(term.done());
}

TEST_F(ConsoleTest, TimedWaitAcrossMidnight) {
  term.setHundredths(8640000 - 50);  // half a second before midnight
  term.noKey();
  EXPECT_FALSE(con.inkey(3).has_value());
  EXPECT_EQ(term.waitedMs(), 3000) << "the wait ends three seconds later, not a day later";
  EXPECT_EQ(term.hundredths(), 250);
}

TEST_F(ConsoleTest, LongTimedWaitReadsInSlicesUntilTheClockSaysItIsOver) {
  for (int i = 0; i < 3; ++i)
    term.noKey();
  EXPECT_FALSE(con.inkey(150).has_value());
  EXPECT_EQ(term.waitedMs(), 150000);
  EXPECT_TRUE(term.done());
}

TEST_F(ConsoleTest, ZeroSecondsWaitsWithoutLimit) {
  term.key(Key::kEnter);
  EXPECT_EQ(con.inkey(0)->code, Key::kEnter);
  term.noKey();
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(con.inkey(0), test::ScriptExhausted), "without a limit");
}

TEST_F(ConsoleTest, HookAndRefreshBeforeEveryWait) {
  int hookCalls = 0;
  con.setBeforeKeyWait([&] { ++hookCalls; });
  con.say(10, 0, "visible");
  term.key('x').noKey().key('y');
  con.inkey(0);
  EXPECT_EQ(term.shown().text(10, 0, 7), "visible");
  con.inkey(2);
  con.nextKey();
  EXPECT_EQ(hookCalls, 3);
  EXPECT_GE(term.shows(), 3);
}

TEST_F(ConsoleTest, NextKeyTimesOut) {
  term.noKey().key('k');
  EXPECT_FALSE(con.nextKey(200).has_value());
  EXPECT_EQ(term.waitedMs(), 200);
  EXPECT_EQ(con.nextKey(200)->code, 'k');
}

TEST_F(ConsoleTest, WaitWithEchoShowsCharacterKeysAtTheCursor) {
  con.say(4, 10, "Weiter? ");
  term.key('j').key(Key::kEnter).key(Key::kDown);
  EXPECT_EQ(con.waitKeyEcho().code, 'j');
  EXPECT_EQ(con.screen().text(4, 18, 2), "j ");
  EXPECT_EQ(con.screen().col(), 19);
  EXPECT_EQ(con.waitKeyEcho().code, Key::kEnter);
  EXPECT_EQ(con.waitKeyEcho().code, Key::kDown);
  EXPECT_EQ(con.screen().text(4, 18, 3), "j  ") << "named keys echo nothing";
  EXPECT_EQ(con.screen().col(), 19);
}

TEST(SystemClock, LocalTimeOfDayAndDate) {
  SystemClock clock;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  long expected = tm.tm_hour * 360000L + tm.tm_min * 6000L + tm.tm_sec * 100L;
  long got = clock.hundredths();
  ASSERT_GE(got, 0);
  ASSERT_LT(got, 8640000);
  long diff = ((got - expected) % 8640000 + 8640000) % 8640000;
  EXPECT_TRUE(diff < 500 || diff > 8640000 - 500) << got << " vs " << expected;
  Date today = clock.today();
  EXPECT_FALSE(today.empty());
  // Near midnight the two readings may straddle the change of day.
  if (tm.tm_hour != 23 && tm.tm_hour != 0) {
    EXPECT_EQ(today.year(), tm.tm_year + 1900);
    EXPECT_EQ(today.month(), tm.tm_mon + 1);
    EXPECT_EQ(today.day(), tm.tm_mday);
  }
}

TEST_F(ConsoleTest, FlushDropsTypedAheadKeys) {
  term.typeAhead("abc").key('x');
  con.flushKeys();
  EXPECT_EQ(term.flushes(), 1);
  EXPECT_EQ(con.inkey(0)->code, 'x');
  EXPECT_TRUE(term.done());
}

class AltCResume : public ConsoleTest, public ::testing::WithParamInterface<int> {};

TEST_P(AltCResume, AnswerResumesTheWait) {
  con.say(0, 0, "old row 0");
  con.say(12, 30, "here");
  con.where() = Where{"EIN", 42};
  term.key(Key::kAltC).key(GetParam()).key('a');
  auto k = con.inkey(0);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->code, 'a');
  EXPECT_EQ(row(0), std::string(80, ' '));
  EXPECT_EQ(con.screen().row(), 12);
  EXPECT_EQ(con.screen().col(), 34);
}

INSTANTIATE_TEST_SUITE_P(Answers, AltCResume, ::testing::Values('Y', 'y', 'T', 't'));

TEST_F(ConsoleTest, AltCOtherAnswerEndsTheProgram) {
  for (int answer : {int{'n'}, int{'J'}, Key::kEsc, Key::kAltC, Key::kEnter}) {
    ScriptedTerminal t;
    Console c(t, t);
    ProcScope scope(c, "BER", 7);
    t.key(Key::kAltC).key(answer);
    try {
      c.inkey(5);
      ADD_FAILURE() << "the program went on after answer " << answer;
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(e.line, "proc BER line 7, paused...");
    }
    EXPECT_EQ(c.screen().text(0, 0, 26), "proc BER line 7, paused...");
    EXPECT_EQ(c.screen().text(0, 61, 12), "  Continue? ");
    EXPECT_EQ(t.shown().text(0, 61, 12), "  Continue? ") << "the question was shown";
  }
}

TEST_F(ConsoleTest, AltCInTimedWaitAndNextKey) {
  term.key(Key::kAltC).key('y').noKey();
  EXPECT_FALSE(con.inkey(1).has_value());
  term.key(Key::kAltC).key('t').key(Key::kDown);
  EXPECT_EQ(con.nextKey()->code, Key::kDown);
  EXPECT_TRUE(term.done());
}

// A printed report waits for no key: its output looks at the keyboard, so
// Alt-C pauses it, and other keys typed meanwhile wait for the next key wait.
// A clock for the looks at the keyboard that moves on a millisecond at every
// reading, so a run of outputs looks every few of them.
Keyboard::LookClock steppingClock() {
  return [now = std::int64_t{0}]() mutable { return now += 1'000'000; };
}

TEST(ConsoleBreak, AltCPausesPrintedOutputAndOtherKeysWait) {
  ScriptedTerminal t;
  Console c(t, t);
  c.keys().setLookClock(steppingClock());
  RecordingPort port;
  c.device().setPrinter(&port);
  ProcScope scope(c, "WIR", 57);
  c.device().toPrinter();
  t.typedMeanwhile = {Key{'x'}, Key{Key::kAltC}, Key{'q'}};
  t.key('y');  // the answer to the pause
  for (int i = 0; i < 100; ++i)
    c.say(i % 50, 0, "Zeile");
  ASSERT_EQ(t.atKeyWait.size(), 1u);
  EXPECT_EQ(t.atKeyWait[0].text(0, 0, 27), "proc WIR line 57, paused...");
  EXPECT_EQ(t.atKeyWait[0].text(0, 61, 12), "  Continue? ");
  EXPECT_EQ(c.screen().rowText(0), std::string(80, ' '));
  std::size_t lines = 0;
  for (std::size_t at = port.bytes.find("Zeile"); at != std::string::npos;
       at = port.bytes.find("Zeile", at + 1))
    ++lines;
  EXPECT_EQ(lines, 100u) << "the report went on after the pause";
  // The keys typed before and after Alt-C, in their order, without a script.
  EXPECT_EQ(c.inkey(0)->code, 'x');
  EXPECT_EQ(c.inkey(0)->code, 'q');
  EXPECT_TRUE(t.done());

  // Flushing drops what the output took out of the keyboard.
  t.typedMeanwhile = {Key{'z'}};
  for (int i = 0; i < 100; ++i)
    c.say(1, 0, "Zeile");
  c.flushKeys();
  t.key('k');
  EXPECT_EQ(c.inkey(0)->code, 'k');

  // Any other answer ends the program inside the report.
  t.typedMeanwhile = {Key{Key::kAltC}};
  t.key('n');
  try {
    for (int i = 0; i < 100; ++i)
      c.say(1, 0, "Zeile");
    ADD_FAILURE() << "the report went on after the answer n";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.line, "proc WIR line 57, paused...");
  }
}

// The keyboard is looked at by the clock, not at every output: the first
// output looks, the next only once the pause between looks has passed,
// however many outputs are made meanwhile.
TEST(ConsoleBreak, LooksAtTheKeyboardOnlyWhenTheClockSaysSo) {
  class CountingTerminal : public ScriptedTerminal {
   public:
    int looks = 0;
    std::optional<Key> pollKey() override {
      ++looks;
      return ScriptedTerminal::pollKey();
    }
  };
  CountingTerminal t;
  Console c(t, t);
  RecordingPort port;
  c.device().setPrinter(&port);
  c.device().toPrinter();
  std::int64_t now = 0;
  c.keys().setLookClock([&now] { return now; });
  struct Step {
    std::int64_t advanceNs;  // before the output
    int looksAfter;
  };
  constexpr std::int64_t ms = 1'000'000;
  const Step steps[] = {
      {0, 1},  // the first output looks
      {0, 1},
      {ms, 1},  // within the pause: no look
      {2 * ms, 1},
      {ms - 1, 1},                       // 3.999 ms after the look
      {1, 2},                            // 4 ms: it looks
      {Keyboard::kLookEveryNs * 10, 3},  // a long pause: one look, not ten
      {0, 3},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    now += s.advanceNs;
    c.say(1, 0, "Zeile");
    EXPECT_EQ(t.looks, s.looksAfter);
  }
  // A key typed meanwhile is taken at the next look and kept for the wait.
  t.typedMeanwhile = {Key{'x'}};
  c.say(1, 0, "Zeile");
  EXPECT_EQ(t.looks, 3);
  now += Keyboard::kLookEveryNs;
  c.say(1, 0, "Zeile");
  EXPECT_EQ(t.looks, 5);  // the key, then nothing more
  EXPECT_EQ(c.inkey(0)->code, 'x');
}

TEST_F(ConsoleTest, ProcScopeRestoresCaller) {
  con.where() = Where{"TAVO3", 3};
  {
    ProcScope s(con, "WIR", 1);
    con.where().line = 9;
    EXPECT_EQ(con.where().proc, "WIR");
  }
  EXPECT_EQ(con.where().proc, "TAVO3");
  EXPECT_EQ(con.where().line, 3);
}

}  // namespace
}  // namespace tavo3
