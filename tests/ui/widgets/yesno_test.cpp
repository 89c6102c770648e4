// askYesNo on a scripted terminal: geometry, colours, the answers and what the
// box leaves behind.
#include "ui/widgets/yesno.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "support/fake_printer_port.h"
#include "support/recording_tone.h"
#include "support/scripted_terminal.h"
#include "ui/devices/printer_port.h"
#include "ui/devices/tone.h"
#include "ui/terminal/console.h"
#include "ui/widgets/colors.h"
#include "ui/widgets/sound.h"

namespace tavo3 {
namespace {

using test::FakePrinterPort;
using test::RecordingTone;

using test::ScriptedTerminal;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// Stands in for a printer and keeps what it is sent, so a test can show that nothing was sent.
// write() answers true for each byte, so no write is ever reported as failed.
class RecordingPrinter : public PrinterPort {
 public:
  std::uint8_t status() override { return 0x90; }
  bool write(std::uint8_t byte) override {
    bytes.push_back(static_cast<char>(byte));
    return true;
  }
  std::string bytes;
};

class YesNo : public ::testing::Test {
 protected:
  YesNo() { initColourRoles(con, roles); }

  // The cells hold CP437 text, the expectations are UTF-8 literals. `len` counts screen cells, not
  // bytes: one frame character is one cell here but three bytes in the literal.
  std::string text(const Screen& s, int r, int c, int len) {
    return cp437::toUtf8(s.text(r, c, len));
  }
  // Gets the expected attribute by parsing the role's colour string, so the tests name a role and
  // a slot and hold no attribute values that would break with another colour scheme.
  Attr attr(const std::string& colorString, Slot slot) {
    ColorSetting c;
    c.set(colorString);
    return c.slot(slot);
  }

  // `con` is built from `term`, so `term` has to stay declared before it; members are constructed
  // in the order of their declaration. The constructor body then fills `roles` through the
  // finished `con`.
  ScriptedTerminal term;
  Console con{term, term};
  ColorRoles roles;
  RecordingTone tone;
};

TEST_F(YesNo, PrinterQuestionStandsInItsBoxWithNeinHighlighted) {
  term.key(Key::kEnter);
  EXPECT_FALSE(askYesNo(con, roles, tone, "Druckerfehler !!  Abbruch", false));
  // The checks below read the screen as it stood at the key wait, since the box is gone once
  // askYesNo returns. back() on an empty list would be undefined, hence ASSERT and not EXPECT.
  ASSERT_FALSE(term.atKeyWait.empty());
  const Screen& s = term.atKeyWait.back();

  // Box (22,20)-(24,59), single frame, blank inside, in the useHelpColours colours.
  EXPECT_EQ(text(s, 22, 20, 40), "┌" + repeat("─", 38) + "┐");
  // The question has 25 characters, and 25 + 11 = 36, so left = (80 - 36) / 2 - 2 = 20 and right =
  // 20 + 36 + 3 = 59. That is the width of 40 checked above: two corners and 38 lines.
  EXPECT_EQ(text(s, 24, 20, 1), "└");
  EXPECT_EQ(text(s, 24, 59, 1), "┘");
  EXPECT_EQ(text(s, 23, 20, 1), "│");
  EXPECT_EQ(text(s, 23, 59, 1), "│");
  EXPECT_EQ(text(s, 23, 21, 1), " ");
  EXPECT_EQ(s.at(22, 20).attr, attr(roles.COL_HILF, Slot::Standard));
  EXPECT_EQ(s.at(24, 59).attr, attr(roles.COL_HILF, Slot::Standard));
  // Nothing outside the box.
  EXPECT_EQ(text(s, 23, 19, 1), " ");
  EXPECT_EQ(text(s, 23, 60, 1), " ");
  EXPECT_EQ(s.at(23, 60).attr, Screen().at(23, 60).attr);

  // The question from (23,22) with its question mark in column 48, in useMessageColours.
  EXPECT_EQ(text(s, 23, 22, 27), "Druckerfehler !!  Abbruch ?");
  // The text starts two columns inside the left edge; 22 + 25 characters + one blank puts the
  // question mark in column 48.
  EXPECT_EQ(text(s, 23, 48, 1), "?");
  EXPECT_EQ(s.at(23, 22).attr, attr(roles.COL_MELD, Slot::Standard));

  // "JA" at 50 in the standard colour, "NEIN" at 53 highlighted.
  EXPECT_EQ(text(s, 23, 50, 2), "JA");
  EXPECT_EQ(text(s, 23, 53, 4), "NEIN");
  EXPECT_EQ(s.at(23, 50).attr, attr(roles.COL_MELD, Slot::Standard));
  EXPECT_EQ(s.at(23, 53).attr, attr(roles.COL_MELD, Slot::Enhanced));
  // Without this the two checks above could pass with nothing highlighted, if both slots had the
  // same attribute.
  EXPECT_NE(attr(roles.COL_MELD, Slot::Standard), attr(roles.COL_MELD, Slot::Enhanced));
}

TEST_F(YesNo, BoxIsCentredForOtherLengths) {
  // "Weiter" + 11 = 17 characters: left = (80 - 17) / 2 - 2 = 29, right = 49.
  term.key(Key::kEnter);
  // Called without the last argument: Enter then answers true, and JA is the highlighted word. The
  // odd remainder of (80 - 17) / 2 = 31.5 is cut off to 31.
  EXPECT_TRUE(askYesNo(con, roles, tone, "Weiter"));
  const Screen& s = term.atKeyWait.back();
  EXPECT_EQ(text(s, 22, 29, 1), "┌");
  EXPECT_EQ(text(s, 22, 49, 1), "┐");
  EXPECT_EQ(text(s, 23, 31, 8), "Weiter ?");
  EXPECT_EQ(text(s, 23, 40, 2), "JA");
  EXPECT_EQ(text(s, 23, 43, 4), "NEIN");
  EXPECT_EQ(s.at(23, 40).attr, attr(roles.COL_MELD, Slot::Enhanced));
}

// One run of the box: `yesFirst` goes to askYesNo as it is, nullopt included, and `keys` are typed
// in order.
struct AnswerCase {
  const char* name;
  std::optional<bool> yesFirst;
  std::vector<int> keys;
  bool answer;
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure, not the bytes
// of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class YesNoAnswers : public YesNo, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(YesNoAnswers, EndsOnTheChosenAnswer) {
  const auto& c = GetParam();
  // All keys are queued before the call, because askYesNo returns only when it has its answer.
  for (int k : c.keys)
    term.key(k);
  EXPECT_EQ(askYesNo(con, roles, tone, "Druckerfehler !!  Abbruch", c.yesFirst), c.answer);
  // The answer alone would not show a box that closed too soon. In OtherLetterIgnored an 'X' taken
  // as no would also give false, but would leave 'A' and Enter unread.
  EXPECT_TRUE(term.done()) << "keys left over: the menu ended early";
}

// Most cases start on the answer opposite to the expected one, so that the key has to make the
// difference. The names become part of the test names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Keys, YesNoAnswers,
    ::testing::Values(AnswerCase{"DefaultEnter", std::nullopt, {Key::kEnter}, true},
                      AnswerCase{"TrueEnter", true, {Key::kEnter}, true},
                      AnswerCase{"FalseEnter", false, {Key::kEnter}, false},
                      AnswerCase{"J", false, {'J'}, true}, AnswerCase{"LowerJ", false, {'j'}, true},
                      AnswerCase{"N", true, {'N'}, false},
                      AnswerCase{"LowerN", std::nullopt, {'n'}, false},
                      AnswerCase{"Esc", std::nullopt, {Key::kEsc}, false},
                      AnswerCase{"LeftToJa", false, {Key::kLeft, Key::kEnter}, true},
                      AnswerCase{"RightToNein", true, {Key::kRight, Key::kEnter}, false},
                      AnswerCase{"WrapsFromJa", true, {Key::kUp, Key::kEnter}, false},
                      AnswerCase{"OtherLetterIgnored", false, {'X', 'A', Key::kEnter}, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(YesNo, DropsKeysTypedAhead) {
  // The early J would answer true if it were read; false can only come from the Enter that
  // follows, on the highlighted NEIN.
  term.typeAhead("J").key(Key::kEnter);
  EXPECT_FALSE(askYesNo(con, roles, tone, "Druckerfehler !!  Abbruch", false));
  EXPECT_GE(term.flushes(), 1);
}

TEST_F(YesNo, RestoresRegionAndColourSetting) {
  // Something under the box, in a colour of its own.
  con.setColor("GR+/RB,W/G,,,BG/N");
  for (int r = 20; r < 25; ++r)
    con.say(r, 0, std::string(80, static_cast<char>('a' + r - 20)));
  // A setting other than the one the rows were written in, so a box that leaves its own or the
  // older colours behind is noticed.
  con.setColor("R/W,+G/B");
  const ScreenImage before = con.screen().save();
  const std::string colour = con.getColor();

  term.key(Key::kEnter);
  askYesNo(con, roles, tone, "Druckerfehler !!  Abbruch", false);

  const ScreenImage after = con.screen().save();
  // The loop indexes both images with the same `i`, so unequal sizes must end the test here.
  ASSERT_EQ(before.cells.size(), after.cells.size());
  for (std::size_t i = 0; i < before.cells.size(); ++i)
    ASSERT_EQ(before.cells[i], after.cells[i]) << "cell " << i / kCols << "," << i % kCols;
  EXPECT_EQ(con.getColor(), colour);
  // The box was really drawn over that region before it went.
  EXPECT_EQ(text(term.atKeyWait.back(), 23, 50, 2), "JA");
}

TEST_F(YesNo, BeepsOnceBeforeAsking) {
  term.key(Key::kEnter);
  askYesNo(con, roles, tone, "Druckerfehler !!  Abbruch", false);
  // Exactly one tone, with the frequency and length that sound_test.cpp expects of signal mode 3.
  ASSERT_EQ(tone.tones.size(), 1u);
  EXPECT_DOUBLE_EQ(tone.tones[0].frequencyHz, soundPitch(2200));
  EXPECT_EQ(tone.tones[0].durationMs, 20 * kSoundUnitMs);
}

TEST_F(YesNo, AsksOnTheScreenDuringAPrintedReport) {
  RecordingPrinter printer;
  con.device().setPrinter(&printer);
  // Output is directed to the printer before the question is asked, as in the middle of a report.
  // The box must still show on the screen, send the printer no byte, and leave the printer
  // selected for the rest of the report.
  con.device().toPrinter();
  term.key('N');
  EXPECT_FALSE(askYesNo(con, roles, tone, "Druckerfehler !!  Abbruch", false));
  EXPECT_EQ(text(term.atKeyWait.back(), 23, 22, 13), "Druckerfehler");
  EXPECT_EQ(printer.bytes, "");
  EXPECT_TRUE(con.device().isPrinter());
}

}  // namespace
}  // namespace tavo3
