#include "app/shell/journal_check.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/utf8.h"
#include "ui/terminal/console.h"

namespace tavo3 {

namespace {

// A journal up to this size is checked before the program goes on: a few
// milliseconds, and what it finds is told at the very next key wait.
constexpr std::uint64_t kCheckAtOnce = 1 << 20;
// The nice value of a check in the background.
constexpr int kCheckNice = 10;

// Below whatever screen stands, in the rows of the notices after the
// splash; that screen is shown again after the key.
void tellDamage(Console& con, const journal::Fault& fault) {
  const Screen saved = con.screen();
  const std::vector<std::string> lines = journalDamageNotice(fault);
  // Three lines stand in rows 19 to 21 as every notice after the splash; a
  // longer notice starts higher so that the key line keeps row 23.
  const int first = std::min(19, 23 - static_cast<int>(lines.size()));
  for (int r = first; r <= 23; ++r)
    con.say(r, 0, std::string(80, ' '));
  int row = first;
  for (const std::string& line : lines)
    con.say(row++, 7, cp437::lit(line));
  con.say(23, 7, "Weiter mit einer Taste.");
  con.inkey(0);
  con.screen() = saved;
}

}  // namespace

std::vector<std::string> journalDamageNotice(const journal::Fault& fault) {
  // Column 7 to 78: the text never reaches the screen's last column.
  constexpr std::size_t kWidth = 72;
  std::vector<std::string> lines;
  for (const std::string& part :
       {"Achtung: Das Änderungsprotokoll " + fault.file + " ist in Zeile " +
            std::to_string(fault.line) + " beschädigt:",
        fault.why, std::string("Es bleibt unverändert; tavo3-pruefen nennt die Einzelheiten.")})
    for (std::string& line : utf8::wrapWords(part, kWidth))
      lines.push_back(std::move(line));
  return lines;
}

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
    // Behind the user's own work on a busy machine: a key must not wait for
    // the check, the check may wait. The threads it starts take this over.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kCheckNice);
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
