#include "support/scripted_terminal.h"

#include <gtest/gtest.h>

#include "engine/values/cp437.h"

namespace tavo3::test {

ScriptedTerminal& ScriptedTerminal::type(std::string_view utf8) {
  auto bytes = cp437::fromUtf8(utf8);
  if (!bytes) throw std::invalid_argument("text has no code page 437 form");
  for (unsigned char b : *bytes)
    script_.push_back(Entry{false, false, Key{b}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::key(int code, int times) {
  for (int i = 0; i < times; ++i)
    script_.push_back(Entry{false, false, Key{code}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::noKey() {
  script_.push_back(Entry{true, false, Key{}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::typeAhead(std::string_view utf8) {
  auto bytes = cp437::fromUtf8(utf8);
  if (!bytes) throw std::invalid_argument("text has no code page 437 form");
  for (unsigned char b : *bytes)
    script_.push_back(Entry{false, true, Key{b}});
  return *this;
}

void ScriptedTerminal::show(const Screen& screen) {
  shown_ = screen;
  ++shows_;
}

void ScriptedTerminal::advance(long h) {
  hundredths_ = (hundredths_ + h) % 8640000;
}

std::optional<Key> ScriptedTerminal::readKey(int timeoutMs) {
  if (script_.empty()) {
    ADD_FAILURE() << "the program waits for a key, but the script has none left";
    throw ScriptExhausted();
  }
  Entry e = script_.front();
  if (e.noKey) {
    if (timeoutMs < 0) {
      ADD_FAILURE() << "the script says no key comes, but the program waits without a limit";
      throw ScriptExhausted();
    }
    script_.pop_front();
    waitedMs_ += timeoutMs;
    advance((timeoutMs + 9) / 10);
    return std::nullopt;
  }
  script_.pop_front();
  advance(1);
  return e.key;
}

void ScriptedTerminal::flushKeys() {
  ++flushes_;
  while (!script_.empty() && script_.front().ahead)
    script_.pop_front();
}

}  // namespace tavo3::test
