// Terminal: the platform seam of the screen engine.
// Only curses_terminal.cpp includes <curses.h>; tests use ScriptedTerminal.
#pragma once

#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/keys.h"
#include "ui/terminal/screen.h"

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

}  // namespace tavo3
