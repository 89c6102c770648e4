// The printer byte stream of positioned output: rows, columns, ejects, the
// 0xFE rule and the retry of failed writes through the printer-error handler.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/devices/printer_port.h"
#include "engine/terminal/console.h"
#include "support/fake_printer_port.h"
#include "support/scripted_terminal.h"

namespace tavo3 {
namespace {

using test::FakePrinterPort;

// Stand-in handlers: only the printer error is expected; its answers come
// from a list (true when the list is used up).
class PrinterErrorAnswers : public ErrorHandlers {
 public:
  // Taken in call order: true has the failed byte written again, false drops the rest of that
  // output.
  std::vector<bool> answers;
  int printErrors = 0;
  std::vector<Where> where;

  void exprError(const Where&, std::string_view info) override { unexpected(info); }
  void undefError(const Where&, std::string_view info, std::string_view) override {
    unexpected(info);
  }
  void miscError(const Where&, std::string_view info) override { unexpected(info); }
  bool openError(const Where&, std::string_view, std::string_view file) override {
    unexpected(file);
    return false;
  }
  void dbError(const Where&, std::string_view info) override { unexpected(info); }
  bool printError(const Where& w) override {
    where.push_back(w);
    std::size_t n = static_cast<std::size_t>(printErrors++);
    return n < answers.size() ? answers[n] : true;
  }

 private:
  // ADD_FAILURE only records the failure; the throw is what keeps the code under test from going
  // on after a handler it should not have called.
  static void unexpected(std::string_view what) {
    ADD_FAILURE() << "unexpected handler call: " << what;
    throw ProgramEnd{1, std::string(what)};
  }
};

class PrinterOutput : public ::testing::Test {
 protected:
  // The body runs after all members are built, so handlers and port can be given to con although
  // they are declared below it.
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
         // AB ends at row 1, column 6. Row 3 takes two CR LF, which also return the column to 0;
         // two blanks and C then leave it at 3.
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
         // FF CR sets both counters to 0, so row 1 is reached as on a new page: one CR LF, one
         // blank and B, ending at column 2.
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
         // The literal is split after \x1b because the hex escape would take the E as another
         // digit. The length is given because of the NUL inside; the seven bytes between E and Z
         // become the seven blanks.
         c.say(1, 0,
               std::string("A\x1b"
                           "E\r\n\f\x07\x7f\0\x1fZ\xFE",
                           12));
         c.device().eject();
       },
       "\r\nA E" + std::string(7, ' ') + std::string("Z\0\f\r", 4), 0, 0},
      {"masked numbers and dates are text like any other",
       [](Console& c) {
         // The mask makes twelve characters, columns 16 to 27, so two blanks lead to column 30 and
         // the date's eight characters end at 38.
         c.sayMask(1, 16, -12.5, "999999999.99");
         c.sayDate(1, 30, *Date::fromYmd(1991, 3, 7));
       },
       "\r\n" + std::string(16, ' ') + "      -12.50  07.03.91", 1, 38},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new console and port start each case with counters at 0 and an empty stream; the handlers
    // are shared, so the error count checked after the loop covers every case.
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

// The device stays the printer throughout, so KEEP is put straight into the screen. That it
// survives shows that clearScreen and clearLine leave the screen alone in this state too.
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
  // A fails once and B twice. The empty answer list says true each time, and the column still ends
  // at 3 because repeated attempts are not counted.
  ASSERT_EQ(handlers.printErrors, 3);
  EXPECT_EQ(handlers.where[0].proc, "WIR");
  EXPECT_EQ(handlers.where[0].line, 57);
  EXPECT_EQ(con.device().printerCol(), 3);
}

TEST_F(PrinterOutput, GivingUpDropsTheRestOfThatOutputOnly) {
  port.failingWrites = {3};  // the 'B' of "ABC"
  handlers.answers = {false};
  con.say(1, 0, "ABC");
  // B and C were dropped but the column still went to 3, so two blanks lead to column 5 and D ends
  // at 6.
  con.say(1, 5, "D");
  // The counters follow the positions as if all had been sent.
  EXPECT_EQ(port.taken, "\r\nA  D");
  EXPECT_EQ(handlers.printErrors, 1);
  EXPECT_EQ(con.device().printerCol(), 6);
}

TEST_F(PrinterOutput, WithoutAPortEveryWriteTakesThePrinterErrorPath) {
  con.device().setPrinter(nullptr);
  // One answer for each output: giving up on the first byte drops the rest of AB and of the eject,
  // hence two errors and not four.
  handlers.answers = {false, false};
  con.say(0, 0, "AB");
  con.device().eject();
  EXPECT_EQ(handlers.printErrors, 2);
  EXPECT_EQ(con.device().printerRow(), 0);
}

}  // namespace
}  // namespace tavo3
