/*
 * Plays a queue of scripted entries to the program in place of a keyboard and a clock. A test
 * queues entries first; readKey() then takes them one at a time, keeps the screen last shown and
 * moves the virtual time on. queued_ and taken_ count over the whole run, which is how a mark
 * finds its key wait.
 */
#include "support/scripted_terminal.h"

#include <gtest/gtest.h>

#include "base/cp437.h"

namespace tavo3::test {

ScriptedTerminal& ScriptedTerminal::type(std::string_view utf8) {
  auto bytes = cp437::fromUtf8(utf8);
  if (!bytes) throw std::invalid_argument("text has no code page 437 form");
  for (unsigned char b : *bytes)
    push(Entry{false, false, Key{b}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::key(int code, int times) {
  for (int i = 0; i < times; ++i)
    push(Entry{false, false, Key{code}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::noKey() {
  push(Entry{true, false, Key{}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::typeAhead(std::string_view utf8) {
  auto bytes = cp437::fromUtf8(utf8);
  if (!bytes) throw std::invalid_argument("text has no code page 437 form");
  for (unsigned char b : *bytes)
    push(Entry{false, true, Key{b}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::mark() {
  // With three entries queued the mark is 3; it matches when taken_ reaches 3, at the wait for the
  // fourth entry.
  marks_.push_back(queued_);
  return *this;
}

void ScriptedTerminal::push(Entry e) {
  script_.push_back(e);
  ++queued_;
}

ScriptedTerminal::Entry ScriptedTerminal::pop() {
  Entry e = script_.front();
  script_.pop_front();
  ++taken_;
  return e;
}

void ScriptedTerminal::show(const Screen& screen) {
  shown_ = screen;
  ++shows_;
  if (keepEvery_) allShown_.push_back(screen);
}

void ScriptedTerminal::advance(long h) {
  // A day has 8640000 hundredths, so the time wraps at midnight while today_ stays as it is.
  hundredths_ = (hundredths_ + h) % 8640000;
}

std::optional<Key> ScriptedTerminal::readKey(int timeoutMs) {
  for (std::size_t m : marks_)
    if (m == taken_) marked_.push_back(shown_);
  if (onKeyWait_) onKeyWait_();
  atKeyWait.push_back(shown_);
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
    pop();
    waitedMs_ += timeoutMs;
    // Rounds up to whole hundredths: 1 ms moves the clock by 1, 25 ms by 3.
    advance((timeoutMs + 9) / 10);
    return std::nullopt;
  }
  pop();
  advance(1);
  return e.key;
}

void ScriptedTerminal::flushKeys() {
  ++flushes_;
  // Stops at the first entry not typed ahead, so keys from type() and key() survive a flush.
  while (!script_.empty() && script_.front().ahead)
    pop();
}

std::optional<Key> ScriptedTerminal::pollKey() {
  if (typedMeanwhile.empty()) return std::nullopt;
  Key k = typedMeanwhile.front();
  typedMeanwhile.pop_front();
  return k;
}

}  // namespace tavo3::test
