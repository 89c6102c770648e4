// ScriptedTerminal: plays a list of keys on a virtual clock, for tests.
// A timed wait passes at once where the script says no key comes; running out
// of keys fails the test at once (ScriptExhausted) instead of hanging. It
// keeps the screen as it stood at every key wait (and, when asked, every
// screen shown), can act at every key wait, and can hold keys typed while no
// wait runs, for the output that looks at the keyboard.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/keys.h"
#include "ui/terminal/screen.h"
#include "ui/terminal/terminal.h"

namespace tavo3::test {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("scripted terminal ran out of keys") {}
};

class ScriptedTerminal : public Terminal, public Clock {
 public:
  explicit ScriptedTerminal(Date today = *Date::fromYmd(2026, 12, 22), bool color = true)
      : today_(today), color_(color) {}

  // Characters of a UTF-8 text, each as the code page 437 key it types.
  ScriptedTerminal& type(std::string_view utf8);
  ScriptedTerminal& key(int code, int times = 1);
  // A timed wait that comes here passes without a key; an untimed one fails.
  ScriptedTerminal& noKey();
  // Keys typed ahead: dropped when the program flushes the keyboard while
  // they are next in line.
  ScriptedTerminal& typeAhead(std::string_view utf8);

  // The screen shown when the program asks for the key queued next (the
  // next entry of the script); see marked().
  ScriptedTerminal& mark();

  bool done() const { return script_.empty(); }
  std::size_t remaining() const { return script_.size(); }
  int flushes() const { return flushes_; }
  int shows() const { return shows_; }
  // Milliseconds of timed waits that passed without a key.
  long waitedMs() const { return waitedMs_; }

  void setHundredths(long h) { hundredths_ = h; }
  void setToday(Date d) { today_ = d; }
  void setColor(bool c) { color_ = c; }

  // Terminal
  void show(const Screen& screen) override;
  std::optional<Key> readKey(int timeoutMs) override;
  void flushKeys() override;
  std::optional<Key> pollKey() override;
  bool isColor() const override { return color_; }
  // Clock
  Date today() const override { return today_; }
  long hundredths() const override { return hundredths_; }

  // The screen as last shown.
  const Screen& shown() const { return shown_; }
  // The screens at the key waits asked for with mark(), in order.
  const std::vector<Screen>& marked() const { return marked_; }
  // Every screen shown, also those between two key waits (a notice during a
  // long operation); kept only once keepEveryScreen() was called.
  void keepEveryScreen() { keepEvery_ = true; }
  const std::vector<Screen>& allShown() const { return allShown_; }
  // Called at every key wait, after the program's own preparations (the
  // table's sync) and before the key is taken.
  void onKeyWait(std::function<void()> hook) { onKeyWait_ = std::move(hook); }

  // The screen as it stood at each key wait, timed or not (a test may clear
  // it to count from a point on).
  std::vector<Screen> atKeyWait;
  // Keys typed while no wait runs: pollKey() takes them, without a script.
  std::deque<Key> typedMeanwhile;

 private:
  struct Entry {
    bool noKey = false;
    bool ahead = false;
    Key key;
  };
  void advance(long hundredths);
  void push(Entry e);
  Entry pop();

  std::deque<Entry> script_;
  // Entries queued and taken (read or flushed) so far, and the marks: the
  // number of the entry whose key wait is kept.
  std::size_t queued_ = 0, taken_ = 0;
  std::vector<std::size_t> marks_;
  std::vector<Screen> marked_, allShown_;
  bool keepEvery_ = false;
  std::function<void()> onKeyWait_;
  Screen shown_;
  Date today_;
  bool color_;
  long hundredths_ = 12L * 360000;  // noon
  int flushes_ = 0, shows_ = 0;
  long waitedMs_ = 0;
};

}  // namespace tavo3::test
