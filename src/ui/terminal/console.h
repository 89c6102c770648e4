// Console: the run's screen and what goes with it. One screen with its
// colour setting and cursor, the keyboard that every wait for a key passes
// through, the report device that positioned output goes to, the error
// handlers and the location they name. Menus (Menu) and input fields (Form)
// are values of their own that live for one call. It knows nothing of
// bookings.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/date.h"
#include "base/handlers.h"
#include "base/keys.h"
#include "base/number.h"
#include "ui/terminal/keyboard.h"
#include "ui/terminal/report_output.h"
#include "ui/terminal/screen.h"
#include "ui/terminal/terminal.h"

namespace tavo3 {

class Console {
 public:
  Console(Terminal& terminal, Clock& clock);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Terminal& terminal() { return terminal_; }
  const Clock& clock() const { return clock_; }
  Date today() const { return clock_.today(); }

  void setHandlers(ErrorHandlers& h) { handlers_ = &h; }
  ErrorHandlers& handlers();
  // The procedure and location now running, for error lines and Alt-C.
  Where& where() { return where_; }
  // The handlers, the location and the date, for the engine parts that do
  // not draw (the tables).
  Environment environment();

  // Every wait for a key, with the key-wait hook and the Alt-C pause.
  Keyboard& keys() { return keys_; }
  void setBeforeKeyWait(std::function<void()> hook) { keys_.setBeforeKeyWait(std::move(hook)); }
  void setAfterKeyWait(std::function<void()> hook) { keys_.setAfterKeyWait(std::move(hook)); }

  // --- Positioned output: to the report device (screen or printer). Texts
  // are code page 437. On the screen the cursor stands after the output.
  void say(int r, int c, std::string_view text);
  void sayMask(int r, int c, std::string_view text, std::string_view mask);
  void sayNumber(int r, int c, const Number& n);  // without mask
  void sayMask(int r, int c, double value, std::string_view mask);
  void sayDate(int r, int c, Date d);
  // Line output: a new line below the cursor, then the text at its start.
  // Always on the screen.
  void newLine(std::string_view text);

  // Clearing does nothing while the report device is the printer.
  void clearLine(int r, int c);
  void clearArea(int r, int c);
  void clearScreen();
  void clearRect(int t, int l, int b, int r);
  void frame(int t, int l, int b, int r);
  void box(int t, int l, int b, int r, std::string_view frameChars);

  void setColor(std::string_view colorString);
  std::string getColor() const;
  bool isColor() const { return terminal_.isColor(); }
  void cursorOn(bool on);

  // --- Keys, as the keyboard waits for them (see Keyboard).
  std::optional<Key> inkey(double seconds) { return keys_.inkey(seconds); }
  Key waitKey() { return keys_.waitKey(); }
  Key waitKeyEcho() { return keys_.waitKeyEcho(); }
  std::optional<Key> nextKey(int timeoutMs = -1) { return keys_.nextKey(timeoutMs); }
  void flushKeys() { keys_.flushKeys(); }
  void checkBreak() { keys_.checkBreak(); }
  void refresh() { keys_.refresh(); }

  // --- Report device: where positioned output goes.
  ReportOutput& device() { return device_; }

 private:
  Screen screen_;
  Terminal& terminal_;
  Clock& clock_;
  ErrorHandlers* handlers_ = nullptr;
  Where where_;
  Keyboard keys_;
  ReportOutput device_;
};

// A text through a text mask: one character per mask character, ending with
// the shorter; "!" makes a-z capitals, other mask characters take the
// character unchanged. An empty mask leaves the text as it is.
std::string applyTextMask(std::string_view text, std::string_view mask);

// Sets the procedure name for the scope of a procedure, restoring the
// caller's afterwards.
class ProcScope {
 public:
  ProcScope(Console& con, std::string_view name, int line = 0) : con_(con), saved_(con.where()) {
    con.where() = Where{std::string(name), line};
  }
  ~ProcScope() { con_.where() = saved_; }
  ProcScope(const ProcScope&) = delete;
  ProcScope& operator=(const ProcScope&) = delete;

 private:
  Console& con_;
  Where saved_;
};

}  // namespace tavo3
