// TmuxSession: drives the built tavo3 binary in a real terminal for
// end-to-end tests, as a user would: it types keys and reads the screen.
//
// Each session runs on its own tmux server (a socket of its own, tmux -L), so
// tests run in parallel. The pane is exactly 80 x 25 (no status line), the
// program runs in the given directory with the given environment, and the
// pane stays after the program ends, so its exit status can be read. The
// destructor closes the terminal (kills the server; the program gets SIGHUP)
// and waits for the program to end. A program that outlives its terminal by
// more than a grace period fails the test: it is killed with its whole
// process group and reaped, so no test leaves a process behind.
//
// Typical use:
//
//   test::TempDir dir;                       // or any fresh directory
//   test::TmuxSession s(dir.path());         // or s(dir.path(), {{"NO_COLOR", "1"}})
//   ASSERT_TRUE(s.waitFor("VERSION 1.21", 24));
//   s.sendKeys({"Space"});
//   ASSERT_TRUE(s.waitFor("Kassenbuch und Kontoführung", 2));
//   s.sendKeys({"Down", "Down", "Enter"});
//   s.sendText("12.03.91");                   // literal text, UTF-8
//   EXPECT_EQ(s.row(2).substr(4, 27), ...);   // rows are UTF-8 text
//   EXPECT_EQ(s.cellStyle(12, 53).bg, 6);     // colours of a cell (0..7 = PC
//                                             // order black, blue, ... white)
//   EXPECT_EQ(s.waitExit(), 0);
//
// Waiting never sleeps a fixed time: waitFor, waitForKeyWait, waitForStable
// and waitExit poll the pane until it shows what they wait for or their
// timeout passes (they return false / nullopt then, so the test fails instead
// of hanging).
//
// Keys: sendKeys takes tmux key names ("Enter", "Escape", "Up", "Down",
// "Left", "Right", "Home", "End", "PPage", "NPage", "IC", "DC", "BSpace",
// "Tab", "Space", "C-a" ... "C-z", "C-Left", "C-Right", "C-Home", "C-End",
// "M-c"); sendText sends its text literally. Escape followed quickly by a
// letter is read as an Alt key (the program's escape delay is 25 ms): after
// "Escape" wait for the screen to react before typing a letter.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo3::test {

// Colours and attributes of one cell, as the terminal shows them. Colours in
// the PC order of the program (0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown, 7 white, 8..15 their bright forms); -1 the terminal's
// default colour.
struct CellStyle {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
};

class TmuxSession {
 public:
  struct Options {
    std::filesystem::path dir;  // working directory of the program (must exist)
    // Extra environment; TERM, LANG and TAVO3_PRINTER have defaults
    // (xterm-256color, C.UTF-8, a file "printer.out" in `dir`) unless set here.
    std::vector<std::pair<std::string, std::string>> env;
    std::string binary;  // empty: the built tavo3 (TAVO3_BINARY)
    int cols = 80, rows = 25;
    // Variables the program must not see at all (shell names only), e.g.
    // TAVO3_PRINTER for the default printer provision.
    std::vector<std::string> unset;
  };

  explicit TmuxSession(Options options);
  // The usual case: the built binary at 80 x 25 in `dir`, extra environment.
  explicit TmuxSession(const std::filesystem::path& dir,
                       std::vector<std::pair<std::string, std::string>> env = {})
      : TmuxSession(Options{dir, std::move(env), {}, 80, 25, {}}) {}
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Named keys, one after another (tmux send-keys names).
  void sendKeys(std::initializer_list<std::string_view> names);
  // A text typed literally (UTF-8).
  void sendText(std::string_view utf8);

  // The screen as text: `rows` lines of UTF-8, each padded with blanks to the
  // full width.
  std::vector<std::string> capture() const;
  std::string row(int r) const;
  // `len` characters of row r from column c (UTF-8).
  std::string textAt(int r, int c, int len) const;
  // The pane with its colour escapes (capture-pane -e), one line per row.
  std::vector<std::string> captureEscapes() const;
  // The style of every cell, parsed from captureEscapes().
  std::vector<std::vector<CellStyle>> captureStyles() const;
  CellStyle cellStyle(int r, int c) const;

  // Polls until the screen shows `utf8` (anywhere, or in row `row`, or at
  // (row, col) when col is given). false when the timeout passed.
  bool waitFor(std::string_view utf8, std::optional<int> row = std::nullopt,
               std::optional<int> col = std::nullopt,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Polls until the program has taken every key sent and waits for the next
  // one, with the screen it drew in the pane: it is blocked in its key wait
  // (not in the short wait for the rest of an escape sequence), nothing is
  // left in the terminal's input, and two captures agree. false when the
  // timeout passed or the program has ended.
  bool waitForKeyWait(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Polls until the screen has not changed for `quiet`.
  bool waitForStable(std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                     std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Waits until the program has ended; its exit status (128 + the signal's
  // number when a signal killed it), or nullopt when it still runs after the
  // timeout.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  bool running() const;
  // Changes the size of the terminal (the program gets SIGWINCH).
  void resize(int cols, int rows);
  // Sends a signal to the program (SIGHUP, SIGTERM ...).
  void signal(int sig);

  // What the program wrote on stderr (the error line after an error end).
  // It goes to a file rather than the pane: tmux may drop a dying program's
  // last output.
  std::string stderrText() const;

  // The screen as one text, rows separated by newlines (for failure output).
  std::string dump() const;

 private:
  std::string tmux(const std::vector<std::string>& args, int* status = nullptr) const;
  std::optional<int> exitStatus() const;
  // The program: the child of the pane's shell; 0 when there is none.
  int programPid() const;
  bool programInKeyWait() const;
  // Closes the terminal and makes sure nothing of the pane outlives it.
  void close();

  Options options_;
  std::string socket_;
  std::filesystem::path config_;
  std::filesystem::path stderr_;
  std::filesystem::path status_;
  std::string tty_;  // the pane's terminal
  int serverPid_ = 0;
  int paneGroup_ = 0;  // the pane's process group: shell, program and its helpers
  bool started_ = false;
};

}  // namespace tavo3::test
