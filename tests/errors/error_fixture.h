// A run's context for the error tests: console on a scripted terminal that
// can act at every key wait, colour roles, the program's handlers, a silent
// recording tone device. Tables are made by the tests (some on a failing
// file seam) and must be declared after the fixture so they close first.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/devices/tone.h"
#include "engine/terminal/console.h"
#include "engine/values/cp437.h"
#include "errors/error_handlers.h"
#include "support/recording_tone.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "toolkit/colors.h"
#include "toolkit/sound.h"

namespace tavo3::test {

// Keeps the screen at every key wait, so a question box can be inspected
// while it stands, and runs `beforeKey` first.
class WatchingTerminal : public ScriptedTerminal {
 public:
  std::optional<Key> readKey(int timeoutMs) override {
    if (beforeKey) beforeKey();
    screens.push_back(shown());
    return ScriptedTerminal::readKey(timeoutMs);
  }
  std::function<void()> beforeKey;
  std::vector<Screen> screens;
};

class ErrorFixture : public ::testing::Test {
 protected:
  ErrorFixture() {
    con.setHandlers(handlers);
    initColourRoles(con, roles);
  }

  std::string row(const Screen& s, int r) const { return cp437::toUtf8(s.rowText(r)); }
  std::string text(const Screen& s, int r, int c, int len) const {
    return cp437::toUtf8(s.text(r, c, len));
  }
  // The exception that ends the program, or nullopt when `f` returns.
  template <class F>
  std::optional<ProgramEnd> endOf(F&& f) {
    try {
      f();
    } catch (const ProgramEnd& e) {
      return e;
    }
    return std::nullopt;
  }
  static std::string padded(std::string s) {
    s.resize(kCols, ' ');
    return s;
  }

  TempDir dir;
  WatchingTerminal term;
  Console con{term, term};
  ColorRoles roles;
  RecordingTone tone;
  ProgramHandlers handlers{con, roles, tone};
};

}  // namespace tavo3::test
