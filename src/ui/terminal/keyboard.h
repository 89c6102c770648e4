// Keyboard: every wait for a key. It runs the key-wait hook, shows the
// screen, reads the terminal (or a key taken out of it earlier) and answers
// Alt-C with the pause question on row 0, so all three work the same for
// every menu, form and single key. It also keeps the insert mode, which one
// field entry leaves to the next.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/handlers.h"
#include "base/keys.h"
#include "ui/terminal/screen.h"
#include "ui/terminal/terminal.h"

namespace tavo3 {

class Keyboard {
 public:
  // `where` names the procedure and location in the Alt-C question; `screen`
  // is what is shown before each wait.
  Keyboard(Terminal& terminal, const Clock& clock, Screen& screen, const Where& where);
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  const Clock& clock() const { return clock_; }
  Date today() const { return clock_.today(); }

  // Called before every wait for a key (the table syncs its pending record).
  void setBeforeKeyWait(std::function<void()> hook) { beforeKeyWait_ = std::move(hook); }
  const std::function<void()>& beforeKeyWait() const { return beforeKeyWait_; }
  // Called when a wait ends, by a key, the time or the Alt-C end.
  void setAfterKeyWait(std::function<void()> hook) { afterKeyWait_ = std::move(hook); }

  // seconds > 0: until a key or the time is up (nullopt); 0: without limit.
  std::optional<Key> inkey(double seconds);
  Key waitKey() { return *inkey(0); }
  // Without limit; a character key is echoed at the cursor.
  Key waitKeyEcho();
  // One key for the loops of menus and forms. timeoutMs < 0: no limit;
  // nullopt when the time ran out.
  std::optional<Key> nextKey(int timeoutMs = -1);
  void flushKeys();
  // For loops that run without waiting for a key: every few milliseconds
  // looks at the keyboard, pauses on Alt-C and keeps any other key for the
  // next wait. Between looks it only reads a cheap clock.
  void checkBreak() {
    const bool due = breakLookDue();
    lookDecided_ = false;
    if (due) lookNow();
  }
  // Whether the next checkBreak() looks at the keyboard; it keeps to the
  // answer given here, so output made before the look can go out first.
  // Both run for every text a report prints: inline, the clock read alone.
  bool breakLookDue() {
    if (!lookDecided_) {
      decidedAt_ = lookClock_ ? lookClock_() : coarseNs();
      lookDue_ = !looked_ || decidedAt_ - lastLook_ >= kLookEveryNs;
      lookDecided_ = true;
    }
    return lookDue_;
  }
  // Monotonic nanoseconds for pacing the looks (tests give a clock of
  // their own; the default is the kernel's coarse monotonic clock).
  using LookClock = std::function<std::int64_t()>;
  void setLookClock(LookClock clock);
  // Looks at the keyboard are at least this far apart.
  static constexpr std::int64_t kLookEveryNs = 4'000'000;
  // Show the screen on the terminal now.
  void refresh();

  // Insert (true) or overwrite: Ins and Ctrl-V in a field flip it.
  bool insertMode = false;

 private:
  // The kernel's coarse monotonic clock: read without a system call, a few
  // milliseconds fine at worst, enough to pace looks that must answer
  // within 20 ms.
  static std::int64_t coarseNs();
  // The look itself: the keys typed meanwhile, Alt-C answered.
  void lookNow();
  Key readKeyRaw(int timeoutMs, bool& timedOut);
  // The Alt-C question on row 0: returns to resume, throws ProgramEnd to end.
  void pauseForAltC();

  Terminal& terminal_;
  const Clock& clock_;
  Screen& screen_;
  const Where& where_;
  std::function<void()> beforeKeyWait_, afterKeyWait_;
  std::deque<Key> typedAhead_;  // keys checkBreak() took out of the terminal
  LookClock lookClock_;         // empty: coarseNs()
  bool looked_ = false;         // none yet: the first check looks
  std::int64_t lastLook_ = 0;   // the clock at the last look
  bool lookDecided_ = false;    // breakLookDue() answered lookDue_, kept for checkBreak()
  bool lookDue_ = false;
  std::int64_t decidedAt_ = 0;  // the clock when it was answered
};

}  // namespace tavo3
