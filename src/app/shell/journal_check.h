// The whole chain of the journal the start found, checked while the program
// goes on: the start itself looks only at the last line, and a line altered
// further up would otherwise go unnoticed until tavo3-pruefen runs. Each
// line's pruefwert stands alone, so the lines are hashed on several cores;
// a small journal is checked at once, a large one in the background, and
// what it finds is told at the next key wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal_file.h"

namespace tavo3 {

class Console;

class JournalCheck {
 public:
  // Notes the whole lines `path` holds now (the check takes no more).
  explicit JournalCheck(const std::string& path);
  // Checks them: a small journal at once, a large one in the background.
  void begin();
  // Stops a check still running and waits for it.
  ~JournalCheck();
  JournalCheck(const JournalCheck&) = delete;
  JournalCheck& operator=(const JournalCheck&) = delete;

  // Whether the check has ended (also when it found nothing).
  bool finished() const { return done_.load(std::memory_order_acquire); }
  // The fault found, once the check is done, and only once.
  std::optional<journal::Fault> takeFault();
  // What the check finds is told otherwise (the start kept the journal
  // aside as damaged): it is not told again.
  void forget() { told_ = true; }

 private:
  std::string path_;
  std::uint64_t whole_ = 0;  // bytes of whole lines when noted
  std::optional<journal::Fault> fault_;
  std::atomic<bool> done_{false}, stop_{false};
  bool told_ = false;
  std::jthread thread_;
};

// The notice of a damaged journal, in lines that fit the screen from
// column 7: a line number of a million lines or a long reason is broken
// between words, not cut at the edge.
std::vector<std::string> journalDamageNotice(const journal::Fault& fault);

// While it lives, every key wait first tells what `check` found, below the
// screen of the moment, and then shows that screen again.
class JournalCheckNotice {
 public:
  JournalCheckNotice(Console& con, JournalCheck& check);
  ~JournalCheckNotice();
  JournalCheckNotice(const JournalCheckNotice&) = delete;
  JournalCheckNotice& operator=(const JournalCheckNotice&) = delete;

 private:
  Console& con_;
  std::function<void()> before_;  // the hook it wraps
};

}  // namespace tavo3
