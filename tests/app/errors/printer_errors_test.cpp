// A printer write that fails: the question box, a retry from the byte that
// failed on "NEIN" or Esc, the end of the program on "JA".
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/errors/error_fixture.h"
#include "support/fake_printer_port.h"
#include "ui/devices/printer_port.h"

namespace tavo3::test {
namespace {

struct PrinterCase {
  const char* name;
  // Zero-based write attempts, retries counted: {3, 4, 5} refuses the D of ABCDEF three times and
  // attempt 6 gets it through.
  std::set<std::size_t> failingWrites;
  // Needs one entry per failing write, because each failure asks once; a missing or spare entry
  // leaves the key script out of step.
  std::vector<std::vector<int>> answers;  // the keys of each question
  bool ends;
  const char* taken;  // what reached the printer
};
void PrintTo(const PrinterCase& c, std::ostream* os) {
  *os << c.name;
}

class PrinterError : public ErrorFixture, public ::testing::WithParamInterface<PrinterCase> {};

TEST_P(PrinterError, AsksAndRetriesOrEnds) {
  const PrinterCase& c = GetParam();
  printer.failingWrites = c.failingWrites;
  connectPrinter();
  con.say(20, 0, "unter der Box");
  // Taken before output is switched to the printer, so the later comparison shows both that the
  // box was removed and that the printed text never reached the screen.
  const ScreenImage before = con.screen().save();
  std::vector<bool> firstOfQuestion;
  for (const auto& keys : c.answers) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      term.key(keys[i]);
      firstOfQuestion.push_back(i == 0);
    }
  }

  con.device().toPrinter();
  auto end = endOf([&] {
    ProcScope scope(con, "WIR", 40);
    con.say(0, 0, "ABCDEF");
  });

  EXPECT_TRUE(term.done()) << "asked fewer times than the writes failed";
  // Stops the test on a mismatch, since the loop below indexes both vectors together, one entry
  // per key.
  ASSERT_EQ(term.atKeyWait.size(), firstOfQuestion.size());
  ColorSetting meld;
  meld.set(roles.COL_MELD);
  for (std::size_t i = 0; i < term.atKeyWait.size(); ++i) {
    const Screen& s = term.atKeyWait[i];
    EXPECT_EQ(text(s, 23, 22, 27), "Druckerfehler !!  Abbruch ?");
    EXPECT_EQ(text(s, 23, 50, 2), "JA");
    EXPECT_EQ(text(s, 23, 53, 4), "NEIN");
    // Later waits of the same question may follow a Left or Right that moved the bar.
    if (firstOfQuestion[i]) {
      EXPECT_EQ(s.at(23, 53).attr, meld.enhanced()) << "NEIN is not highlighted first";
    }
  }
  EXPECT_EQ(printer.taken, c.taken);
  EXPECT_EQ(end.has_value(), c.ends);
  if (end) {
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->line, "Proc WIR line 40, Druckerfehler !!  Abbruch");
    EXPECT_EQ(row(con.screen(), 0), paddedRow("")) << "no error line is shown on JA";
  } else {
    // The report goes on, on the printer, and the box has gone.
    EXPECT_TRUE(con.device().isPrinter());
    con.say(1, 0, "G");
    // Row 1, column 0 is reached by a single CR LF, so the device still had its position on row 0
    // after the retries.
    EXPECT_EQ(printer.taken, std::string(c.taken) + "\r\nG");
    EXPECT_TRUE(con.screen().save().cells == before.cells);
  }
}

// In JaAfterRetry, Left and Right bring the bar back to NEIN, so Enter retries; attempt 4 fails
// too, and J ends the run with ABC taken.
INSTANTIATE_TEST_SUITE_P(
    Answers, PrinterError,
    ::testing::Values(
        PrinterCase{"NeinRetries", {3}, {{'N'}}, false, "ABCDEF"},
        PrinterCase{"EnterRetries", {3}, {{Key::kEnter}}, false, "ABCDEF"},
        PrinterCase{"EscRetries", {3}, {{Key::kEsc}}, false, "ABCDEF"},
        PrinterCase{
            "AsksAgainWhileFailing", {3, 4, 5}, {{'N'}, {'n'}, {Key::kEnter}}, false, "ABCDEF"},
        PrinterCase{"FirstByte", {0}, {{'N'}}, false, "ABCDEF"},
        PrinterCase{"JaEnds", {3}, {{'J'}}, true, "ABC"},
        PrinterCase{
            "JaAfterRetry", {3, 4}, {{Key::kLeft, Key::kRight, Key::kEnter}, {'J'}}, true, "ABC"},
        PrinterCase{"LeftEnterEnds", {2}, {{Key::kLeft, Key::kEnter}}, true, "AB"}),
    [](const auto& p) { return std::string(p.param.name); });

// The real device provision on a device that refuses every byte.
TEST_F(ErrorFixture, PrinterOnDevFullAsksUntilTheUserGivesUp) {
  // On Linux, writes to /dev/full fail as if the disk were full, so N and Enter each lead to
  // another question and only J gets out.
  auto devFull = makePrinterPort("/dev/full");
  con.device().setPrinter(devFull.get());
  term.key('N').key(Key::kEnter).key('J');
  con.device().toPrinter();
  auto end = endOf([&] {
    ProcScope scope(con, "WIR", 70);
    con.say(2, 10, "KASSENBERICHT");
  });
  ASSERT_TRUE(end);
  EXPECT_EQ(term.atKeyWait.size(), 3u);
  EXPECT_EQ(text(term.atKeyWait.back(), 23, 22, 13), "Druckerfehler");
  EXPECT_EQ(tone.sequences, 3) << "one beep per question";
}

}  // namespace
}  // namespace tavo3::test
