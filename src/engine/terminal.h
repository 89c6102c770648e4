// Terminal and Clock: the platform seams of the screen engine.
// Only curses_terminal.cpp includes <curses.h>; tests use ScriptedTerminal.
#pragma once

#include <memory>
#include <optional>

#include "engine/date.h"
#include "engine/keys.h"
#include "engine/screen.h"

namespace tavo3 {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Bring the physical display up to date with `screen`.
  virtual void show(const Screen& screen) = 0;
  // One key; waits at most `timeoutMs` (negative: no limit). nullopt when the
  // time ran out.
  virtual std::optional<Key> readKey(int timeoutMs) = 0;
  // Drop keys typed ahead.
  virtual void flushKeys() = 0;
  // A key typed meanwhile, without waiting (nullopt when none), so that long
  // loops notice Alt-C. A terminal that cannot tell reports none.
  virtual std::optional<Key> pollKey() { return std::nullopt; }
  virtual bool isColor() const = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date today() const = 0;
  // Hundredths of a second since midnight (0 .. 8639999).
  virtual long hundredths() const = 0;
};

// The real clock of the machine (local time).
class SystemClock : public Clock {
 public:
  Date today() const override;
  long hundredths() const override;
};

}  // namespace tavo3
