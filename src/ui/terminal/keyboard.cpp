// Keyboard: key waits, the key-wait hook, typed-ahead keys and the Alt-C
// pause. Every wait for a key passes through nextKey() or inkey().
#include "ui/terminal/keyboard.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tavo3 {

namespace {

constexpr long kHundredthsPerDay = 8640000;

// Runs the after-wait hook on every way out of a wait.
struct AfterWait {
  const std::function<void()>& hook;
  ~AfterWait() {
    if (hook) hook();
  }
};

}  // namespace

std::int64_t Keyboard::coarseNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Keyboard::Keyboard(Terminal& terminal, const Clock& clock, Screen& screen, const Where& where)
    : terminal_(terminal), clock_(clock), screen_(screen), where_(where) {
}

void Keyboard::setLookClock(LookClock clock) {
  lookClock_ = std::move(clock);
  looked_ = false;
  lookDecided_ = false;
}

void Keyboard::refresh() {
  terminal_.show(screen_);
}

Key Keyboard::readKeyRaw(int timeoutMs, bool& timedOut) {
  if (!typedAhead_.empty()) {
    Key k = typedAhead_.front();
    typedAhead_.pop_front();
    timedOut = false;
    return k;
  }
  auto k = terminal_.readKey(timeoutMs);
  timedOut = !k.has_value();
  return k.value_or(Key{});
}

void Keyboard::pauseForAltC() {
  const int savedRow = screen_.row(), savedCol = screen_.col();
  const std::string text = pauseLine(where_);
  screen_.clearLine(0, 0);
  screen_.write(0, 0, text);
  screen_.write(0, 61, "  Continue? ");
  refresh();
  // The answer is a key typed after the question, not one kept from before.
  std::optional<Key> answer;
  do
    answer = terminal_.readKey(-1);
  while (!answer);
  switch (answer->code) {
    case 'Y':
    case 'y':
    case 'T':
    case 't':
      screen_.clearLine(0, 0);
      screen_.setCursor(savedRow, savedCol);
      refresh();
      return;
    default:
      throw ProgramEnd{1, text};
  }
}

std::optional<Key> Keyboard::nextKey(int timeoutMs) {
  if (beforeKeyWait_) beforeKeyWait_();
  const AfterWait after{afterKeyWait_};
  refresh();
  while (true) {
    bool timedOut = false;
    Key k = readKeyRaw(timeoutMs, timedOut);
    if (timedOut) return std::nullopt;
    if (k.code != Key::kAltC) return k;
    pauseForAltC();
  }
}

std::optional<Key> Keyboard::inkey(double seconds) {
  if (!(seconds > 0)) return nextKey(-1);
  if (beforeKeyWait_) beforeKeyWait_();
  const AfterWait after{afterKeyWait_};
  refresh();
  // Elapsed time is counted modulo a day, so a wait can last just under one.
  const long total =
      seconds * 100 >= kHundredthsPerDay ? kHundredthsPerDay - 1 : std::lround(seconds * 100);
  const long start = clock_.hundredths();
  while (true) {
    // Modulo a day, so a wait that spans midnight ends on time.
    long elapsed =
        ((clock_.hundredths() - start) % kHundredthsPerDay + kHundredthsPerDay) % kHundredthsPerDay;
    if (elapsed >= total) return std::nullopt;
    bool timedOut = false;
    // Read in slices of at most a minute; the clock decides when it is over.
    const long sliceMs = std::min<long>((total - elapsed) * 10, 60000);
    Key k = readKeyRaw(static_cast<int>(sliceMs), timedOut);
    if (timedOut) continue;
    if (k.code != Key::kAltC) return k;
    pauseForAltC();
  }
}

Key Keyboard::waitKeyEcho() {
  Key k = waitKey();
  if (k.isChar())
    screen_.write(screen_.row(), screen_.col(), std::string(1, static_cast<char>(k.ch())));
  return k;
}

// Looking at the keyboard costs system calls (curses polls the terminal);
// a report makes hundreds of thousands of outputs, so checkBreak() looks
// only when the clock says a few milliseconds have passed.
void Keyboard::lookNow() {
  looked_ = true;
  lastLook_ = decidedAt_;
  while (auto k = terminal_.pollKey()) {
    if (k->code == Key::kAltC)
      pauseForAltC();
    else
      typedAhead_.push_back(*k);
  }
}

void Keyboard::flushKeys() {
  typedAhead_.clear();
  terminal_.flushKeys();
}

}  // namespace tavo3
