// The printer byte stream of positioned output: rows, columns, ejects, the
// 0xFE rule and the retry of failed writes through the printer-error handler.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_printer_port.h"
#include "support/scripted_terminal.h"
#include "ui/devices/printer_port.h"
#include "ui/terminal/console.h"

namespace tavo3 {
namespace {

using test::FakePrinterPort;

// Stand-in handlers: only the printer error is expected; its answers come
// from a list (true when the list is used up).
class PrinterErrorAnswers : public ErrorHandlers {
 public:
  std::vector<bool> answers;
  int printErrors = 0;
  std::vector<Where> where;

  void undefError(const Where&, std::string_view info, std::string_view) override {
    unexpected(info);
  }
  void miscError(const Where&, std::string_view info) override { unexpected(info); }
  bool openError(const Where&, std::string_view, std::string_view file) override {
    unexpected(file);
    return false;
  }
  void dbError(const Where&, std::string_view info) override { unexpected(info); }
  // The error of this number (from 0) ends the program, as "Ja" does.
  int endAt = -1;

  bool printError(const Where& w) override {
    where.push_back(w);
    if (printErrors == endAt) throw ProgramEnd{1, "Druckerfehler"};
    std::size_t n = static_cast<std::size_t>(printErrors++);
    return n < answers.size() ? answers[n] : true;
  }

 private:
  static void unexpected(std::string_view what) {
    ADD_FAILURE() << "unexpected handler call: " << what;
    throw ProgramEnd{1, std::string(what)};
  }
};

class PrinterOutput : public ::testing::Test {
 protected:
  PrinterOutput() {
    con.setHandlers(handlers);
    con.device().setPrinter(&port);
    con.device().toPrinter();
  }
  test::ScriptedTerminal term;
  Console con{term, term};
  PrinterErrorAnswers handlers;
  FakePrinterPort port;
};

struct StreamCase {
  const char* name;
  std::function<void(Console&)> output;
  std::string bytes;
  int row, col;  // counters afterwards
};

TEST_F(PrinterOutput, PositionsBecomeTheByteStream) {
  const std::vector<StreamCase> cases = {
      {"first output of a run on row 1", [](Console& c) { c.say(1, 1, " "); }, "\r\n  ", 1, 2},
      {"rows down and blanks up to the column",
       [](Console& c) {
         c.say(1, 4, "AB");
         c.say(3, 2, "C");
       },
       "\r\n    AB\r\n\r\n  C", 3, 3},
      {"same row further right: blanks only",
       [](Console& c) {
         c.say(2, 0, "AB");
         c.say(2, 5, "X");
       },
       "\r\n\r\nAB   X", 2, 6},
      {"same row and column: text follows at once",
       [](Console& c) {
         c.say(1, 0, "AB");
         c.say(1, 2, "CD");
       },
       "\r\nABCD", 1, 4},
      {"column left of the current one overprints from the start",
       [](Console& c) {
         c.say(1, 0, "ABCDEF");
         c.say(1, 2, "x");
       },
       "\r\nABCDEF\r  x", 1, 3},
      {"row above the current one ejects first",
       [](Console& c) {
         c.say(3, 0, "A");
         c.say(1, 1, "B");
       },
       "\r\n\r\n\r\nA\f\r\r\n B", 1, 2},
      {"eject: FF CR, no line feed, counters 0",
       [](Console& c) {
         c.say(2, 3, "A");
         c.device().eject();
       },
       "\r\n\r\n   A\f\r", 0, 0},
      {"0xFE goes out as NUL, other high bytes unchanged",
       [](Console& c) { c.say(0, 0, "GESAMT\x9A\xFE!"); }, std::string("GESAMT\x9A\0!", 9), 0, 9},
      {"control bytes inside a text go out as blanks, the stream's own stay",
       [](Console& c) {
         c.say(1, 0,
               std::string("A\x1b"
                           "E\r\n\f\x07\x7f\0\x1fZ\xFE",
                           12));
         c.device().eject();
       },
       "\r\nA E" + std::string(7, ' ') + std::string("Z\0\f\r", 4), 0, 0},
      {"masked numbers and dates are text like any other",
       [](Console& c) {
         c.sayMask(1, 16, -12.5, "999999999.99");
         c.sayDate(1, 30, *Date::fromYmd(1991, 3, 7));
       },
       "\r\n" + std::string(16, ' ') + "      -12.50  07.03.91", 1, 38},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    test::ScriptedTerminal t;
    Console c(t, t);
    FakePrinterPort p;
    c.setHandlers(handlers);
    c.device().setPrinter(&p);
    c.device().toPrinter();
    tc.output(c);
    EXPECT_EQ(p.taken, tc.bytes);
    EXPECT_EQ(c.device().printerRow(), tc.row);
    EXPECT_EQ(c.device().printerCol(), tc.col);
  }
  EXPECT_EQ(handlers.printErrors, 0);
}

TEST_F(PrinterOutput, EjectGoesToThePrinterWhileTheDeviceIsTheScreen) {
  con.say(2, 0, "A");
  con.device().toScreen();
  con.say(5, 5, "S");  // on the screen
  con.clearScreen();
  con.device().eject();
  EXPECT_EQ(port.taken, "\r\n\r\nA\f\r");
  EXPECT_EQ(con.device().printerRow(), 0);
  EXPECT_EQ(con.screen().at(5, 5).ch, ' ');
}

TEST_F(PrinterOutput, ClearingAndLineOutputNeverReachThePrinter) {
  con.say(1, 0, "A");
  con.screen().write(4, 0, "KEEP");
  con.clearScreen();
  con.clearLine(4, 0);
  con.newLine("ON SCREEN");
  EXPECT_EQ(port.taken, "\r\nA");
  EXPECT_EQ(con.screen().text(4, 0, 4), "KEEP");
  EXPECT_EQ(con.device().printerRow(), 1);
  EXPECT_EQ(con.device().printerCol(), 1);
}

TEST_F(PrinterOutput, FailedWriteIsWrittenAgainFromTheFailedByte) {
  con.where() = Where{"WIR", 57};
  // Write calls: 0 '\r', 1 '\n', 2 'A' fails, 3 'A' again, 4 'B' fails,
  // 5 'B' fails again, 6 'B', 7 'C'.
  port.failingWrites = {2, 4, 5};
  con.say(1, 0, "ABC");
  EXPECT_EQ(port.taken, "\r\nABC");
  ASSERT_EQ(handlers.printErrors, 3);
  EXPECT_EQ(handlers.where[0].proc, "WIR");
  EXPECT_EQ(handlers.where[0].line, 57);
  EXPECT_EQ(con.device().printerCol(), 3);
}

TEST_F(PrinterOutput, GivingUpDropsTheRestOfThatOutputOnly) {
  port.failingWrites = {3};  // the 'B' of "ABC"
  handlers.answers = {false};
  con.say(1, 0, "ABC");
  con.say(1, 5, "D");
  // The counters follow the positions as if all had been sent.
  EXPECT_EQ(port.taken, "\r\nA  D");
  EXPECT_EQ(handlers.printErrors, 1);
  EXPECT_EQ(con.device().printerCol(), 6);
}

TEST_F(PrinterOutput, WithoutAPortEveryWriteTakesThePrinterErrorPath) {
  con.device().setPrinter(nullptr);
  handlers.answers = {false, false};
  con.say(0, 0, "AB");
  con.device().eject();
  EXPECT_EQ(handlers.printErrors, 2);
  EXPECT_EQ(con.device().printerRow(), 0);
}

TEST_F(PrinterOutput, EveryByteOfATextReachesThePaperByTheSameRule) {
  // All 256 byte values, at every offset within the eight-byte steps the
  // text is looked at in.
  for (std::size_t offset = 0; offset < 8; ++offset) {
    SCOPED_TRACE(offset);
    std::string text(offset, 'x');
    for (int b = 0; b < 256; ++b)
      text.push_back(static_cast<char>(b));
    std::string expected = "\r\n" + text;
    for (std::size_t i = 2; i < expected.size(); ++i) {
      const auto b = static_cast<unsigned char>(expected[i]);
      if (b < 0x20 || b == 0x7F) expected[i] = ' ';
      if (b == 0xFE) expected[i] = '\0';
    }
    port.taken.clear();
    con.device().eject();
    port.taken.clear();
    con.say(1, 0, text);
    EXPECT_EQ(port.taken, expected);
  }
}

// A terminal that notes how many bytes the printer holds whenever the
// output looks at the keyboard.
class LookingTerminal : public test::ScriptedTerminal {
 public:
  const std::string* taken = nullptr;
  std::vector<std::size_t> takenAtLook;
  std::optional<Key> pollKey() override {
    takenAtLook.push_back(taken->size());
    return test::ScriptedTerminal::pollKey();
  }
};

struct LinesOutcome {
  std::string taken;
  std::vector<std::size_t> takenAtLook;
  std::vector<int> errorLines;  // where().line at each printer error
  bool ended = false;
};

// Forty report lines of three or four texts each, said one by one or gathered.
LinesOutcome printLines(bool gathered, const std::set<std::size_t>& failing,
                        const std::vector<bool>& answers, int endAt) {
  LookingTerminal t;
  Console c(t, t);
  // The looks at the keyboard come every few texts: a millisecond passes
  // at every reading of the clock.
  c.keys().setLookClock([now = std::int64_t{0}]() mutable { return now += 1'000'000; });
  FakePrinterPort p;
  PrinterErrorAnswers h;
  t.taken = &p.taken;
  p.failingWrites = failing;
  h.answers = answers;
  h.endAt = endAt;
  c.setHandlers(h);
  c.device().setPrinter(&p);
  c.device().toPrinter();
  LinesOutcome out;
  try {
    for (int line = 0; line < 40; ++line) {
      c.where().line = line;
      const int r = 4 + line % 50;
      std::optional<ReportOutput::Gathered> g;
      if (gathered) g.emplace(c.device());
      c.sayDate(r, 4, *Date::fromYmd(1998, 1 + line % 12, 1 + line % 28));
      c.sayMask(r, 16, -12.5 * line, "999999999.99");
      // Three or four texts, as a rate is printed only for some bookings:
      // the looks at the keyboard (every fourth text) fall inside lines too.
      if (line % 3 != 0) c.sayMask(r, 30, 7.0, "99.9");
      c.sayMask(r, 37, "posten " + std::to_string(line), "!!!!!!!!!!!!!!!!!!!!");
      if (g) g->done();
    }
  } catch (const ProgramEnd&) {
    out.ended = true;
  }
  out.taken = p.taken;
  out.takenAtLook = t.takenAtLook;
  for (const Where& w : h.where)
    out.errorLines.push_back(w.line);
  return out;
}

TEST(PrinterOutputGathered, SameBytesLooksAndErrorsAsTextsSaidOneByOne) {
  struct Case {
    const char* name;
    std::set<std::size_t> failing;  // write calls (bytes offered) that fail
    std::vector<bool> answers;      // to the printer errors, in order
    int endAt;                      // the error that ends the program, -1: none
  };
  const Case cases[] = {
      {"no failure", {}, {}, -1},
      {"failures written again", {0, 5, 6, 7, 57, 300, 301, 1999}, {}, -1},
      {"given up: the rest of that part only",
       {3, 20, 21, 60, 130, 131, 700},
       {false, false, true, false, false, true, false},
       -1},
      {"given up in the line feed, the blanks and the text of one line",
       {0, 2, 5, 14, 16, 18},
       {false, false, false, false, false, false},
       -1},
      {"the program ends at an error in the middle of a line", {10, 200, 201}, {true, true}, 2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const LinesOutcome single = printLines(false, tc.failing, tc.answers, tc.endAt);
    const LinesOutcome gathered = printLines(true, tc.failing, tc.answers, tc.endAt);
    EXPECT_EQ(gathered.taken, single.taken);
    EXPECT_EQ(gathered.takenAtLook, single.takenAtLook);
    EXPECT_EQ(gathered.errorLines, single.errorLines);
    EXPECT_EQ(gathered.ended, single.ended);
    if (tc.endAt < 0) {
      EXPECT_GE(single.takenAtLook.size(), 4u);
    }
    EXPECT_EQ(single.ended, tc.endAt >= 0);
  }
}

}  // namespace
}  // namespace tavo3
