#include "app/shell/journal_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "ui/terminal/console.h"

namespace tavo3 {

namespace {

// A journal up to this size is checked before the program goes on: a few
// milliseconds, and what it finds is told at the very next key wait.
constexpr std::uint64_t kCheckAtOnce = 1 << 20;

// Below whatever screen stands, in the rows of the notices after the
// splash; that screen is shown again after the key.
void tellDamage(Console& con, const journal::Fault& fault) {
  const Screen saved = con.screen();
  std::string why = fault.why;
  const std::vector<std::string> lines = {
      "Achtung: Das Änderungsprotokoll " + fault.file + " ist in Zeile " +
          std::to_string(fault.line) + " beschädigt:",
      why,
      "Es bleibt unverändert; tavo3-pruefen nennt die Einzelheiten.",
  };
  for (int r = 19; r <= 23; ++r)
    con.say(r, 0, std::string(80, ' '));
  int row = 19;
  for (const std::string& line : lines) {
    std::string text = cp437::lit(line);
    if (text.size() > 72) text.resize(72);
    con.say(row++, 7, text);
  }
  con.say(23, 7, "Weiter mit einer Taste.");
  con.inkey(0);
  con.screen() = saved;
}

}  // namespace

JournalCheck::JournalCheck(const std::string& path) : path_(path) {
  const journal::Tail tail = journal::readTail(path);
  // A last line the start cannot take is told by the start itself.
  if (tail.opened && !tail.tooLong) whole_ = tail.size - tail.torn.size();
}

void JournalCheck::begin() {
  if (whole_ == 0 || told_) {
    done_ = true;
    return;
  }
  if (whole_ <= kCheckAtOnce) {
    fault_ = journal::firstFaultWithin(path_, whole_);
    done_ = true;
    return;
  }
  thread_ = std::jthread([this] {
    try {
      fault_ = journal::firstFaultWithin(path_, whole_,
                                         [this] { return stop_.load(std::memory_order_relaxed); });
    } catch (...) {
      // A check that could not be finished (no memory for it) tells
      // nothing; tavo3-pruefen still can.
      fault_.reset();
    }
    done_.store(true, std::memory_order_release);
  });
}

JournalCheck::~JournalCheck() {
  stop_ = true;
}

std::optional<journal::Fault> JournalCheck::takeFault() {
  if (told_ || !done_.load(std::memory_order_acquire)) return std::nullopt;
  told_ = true;
  return std::move(fault_);
}

JournalCheckNotice::JournalCheckNotice(Console& con, JournalCheck& check)
    : con_(con), before_(con.keys().beforeKeyWait()) {
  con.setBeforeKeyWait([this, &check] {
    if (before_) before_();
    if (auto fault = check.takeFault()) tellDamage(con_, *fault);
  });
}

JournalCheckNotice::~JournalCheckNotice() {
  con_.setBeforeKeyWait(before_);
}

}  // namespace tavo3
