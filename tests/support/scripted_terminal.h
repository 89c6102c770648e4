// ScriptedTerminal: plays a list of keys on a virtual clock, for tests.
// A timed wait passes at once where the script says no key comes; running out
// of keys fails the test at once (ScriptExhausted) instead of hanging.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/terminal/screen.h"
#include "engine/terminal/terminal.h"
#include "engine/values/date.h"
#include "engine/values/keys.h"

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
  bool isColor() const override { return color_; }
  // Clock
  Date today() const override { return today_; }
  long hundredths() const override { return hundredths_; }

  // The screen as last shown.
  const Screen& shown() const { return shown_; }

 private:
  struct Entry {
    bool noKey = false;
    bool ahead = false;
    Key key;
  };
  void advance(long hundredths);

  std::deque<Entry> script_;
  Screen shown_;
  Date today_;
  bool color_;
  long hundredths_ = 12L * 360000;  // noon
  int flushes_ = 0, shows_ = 0;
  long waitedMs_ = 0;
};

}  // namespace tavo3::test
