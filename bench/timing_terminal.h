// The benchmarks' terminal: it types a script of keys into the program and
// times each key from the moment it is handed over to the moment the program
// next waits for a key, that is, with the key's whole work, the sync before
// the wait and the drawn screen. The screen is copied on every show, as a
// real terminal would have to look at all of it.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/terminal/terminal.h"

namespace tavo3::bench {

// Thrown when the script has run out at the program's next key wait.
struct ScriptDone {};

inline double cpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
inline double wallMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// The process's resident high-water mark in KiB.
inline long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// One timed key (or phase): what it cost and the peak after it.
struct Timing {
  std::string label;
  double wall = 0, cpu = 0;  // ms
  long peak = 0;             // KiB, when the program next waited
};

class TimingTerminal : public Terminal, public Clock {
 public:
  explicit TimingTerminal(Date today) : today_(today) {}

  // A key; `label` empty: not reported.
  void add(Key k, std::string label = {}) { script_.push_back({k, std::move(label)}); }
  void add(std::string_view chars) {
    for (char c : chars)
      add(Key::character(static_cast<std::uint8_t>(c)));
  }

  const std::vector<Timing>& timings() const { return timings_; }
  const Screen& lastScreen() const { return last_; }
  std::size_t shows() const { return shows_; }
  // When the program last began to wait for a key.
  double lastWaitWall() const { return waitWall_; }
  double lastWaitCpu() const { return waitCpu_; }

  void show(const Screen& screen) override {
    last_ = screen;
    ++shows_;
  }
  std::optional<Key> readKey(int) override {
    finishPending();
    waitWall_ = wallMs();
    waitCpu_ = cpuMs();
    if (script_.empty()) throw ScriptDone{};
    Step s = std::move(script_.front());
    script_.pop_front();
    if (!s.label.empty()) {
      pending_ = true;
      open_ = Timing{s.label, wallMs(), cpuMs(), 0};
    }
    return s.key;
  }
  void flushKeys() override {}
  bool isColor() const override { return true; }
  Date today() const override { return today_; }
  long hundredths() const override { return 0; }

 private:
  struct Step {
    Key key;
    std::string label;
  };
  void finishPending() {
    if (!pending_) return;
    pending_ = false;
    open_.wall = wallMs() - open_.wall;
    open_.cpu = cpuMs() - open_.cpu;
    open_.peak = peakKiB();
    timings_.push_back(open_);
  }

  Date today_;
  std::deque<Step> script_;
  std::vector<Timing> timings_;
  Timing open_;
  bool pending_ = false;
  double waitWall_ = 0, waitCpu_ = 0;
  Screen last_;
  std::size_t shows_ = 0;
};

}  // namespace tavo3::bench
