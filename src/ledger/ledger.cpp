// The one door for every change: the table command, then its journal entry.
#include "ledger/ledger.h"

#include <cerrno>
#include <future>
#include <system_error>

#include "journal/journal_record.h"

namespace tavo3 {

std::vector<journal::VariableChange> changedVariables(const SystemData& before,
                                                      const SystemData& after) {
  std::vector<journal::VariableChange> changes;
  const auto old = systemDataTexts(before), now = systemDataTexts(after);
  for (std::size_t i = 0; i < old.size(); ++i)
    if (old[i].second != now[i].second)
      changes.push_back({old[i].first, old[i].second, now[i].second});
  return changes;
}

void Ledger::whileDigesting(const std::function<void()>& work) {
  // The future waits for the thread on every way out of here, before the
  // table could close.
  std::future<std::string> digest;
  if (journal_) {
    try {
      BookingTable& table = table_;
      digest = std::async(std::launch::async, [&table] { return journal::recordsDigest(table); });
    } catch (const std::system_error&) {
      // No thread to spare: the journal takes the digest itself.
    }
  }
  work();
  if (digest.valid()) journal_->useDigest(table_.recCount(), digest.get());
}

namespace {

// The journal's last entry, when it is sound and whole.
std::optional<journal::Entry> lastEntry(const std::string& path) {
  const journal::Tail tail = journal::readTail(path);
  if (!tail.opened || tail.lastLine.empty() || !tail.torn.empty()) return std::nullopt;
  const auto hash = journal::checkHash(tail.lastLine);
  if (!hash || hash->stated != hash->computed) return std::nullopt;
  std::string why;
  return journal::parseLine(tail.lastLine, why);
}

// Whether bytes past the table's counted records are what this program's
// own append leaves when its run is killed between writing a record and
// counting it: only when the journal says the last run did not end (a torn
// last line was being written by a run still going). A journal not begun
// yet knows of no run: the start of a record is taken for an earlier
// version's interrupted append, but a whole record is kept.
bool ownInterruptedAppend(const std::string& journalPath, const UncountedTail& tail) {
  const journal::Tail t = journal::readTail(journalPath);
  if (!t.opened) return t.err == ENOENT && !tail.wholeRecord;
  if (t.tooLong) return false;
  if (!t.torn.empty()) return true;
  if (t.lastLine.empty()) return !tail.wholeRecord;
  const auto hash = journal::checkHash(t.lastLine);
  if (!hash || hash->stated != hash->computed) return false;
  std::string why;
  const auto last = journal::parseLine(t.lastLine, why);
  return last && last->kind != journal::Kind::End;
}

}  // namespace

void Ledger::judgeTails() {
  if (!journal_) {
    table_.judgeUncountedTail({});
    return;
  }
  table_.judgeUncountedTail([path = journal_->path()](const UncountedTail& tail) {
    return ownInterruptedAppend(path, tail);
  });
}

template <class Work>
void Ledger::guarded(const Work& work) {
  try {
    work();
  } catch (...) {
    // A table command failed (or the program ends from inside one): what
    // the pending entries say may not have reached the table's file, so
    // they must not reach the journal's either.
    if (journal_) journal_->dropPending();
    throw;
  }
}

void Ledger::completeReorganisation(const std::optional<journal::Entry>& reorganisation) {
  // The reorganisation's entry reaches the disk before the packed table
  // takes the old one's place; a run ended in between leaves the old table
  // with exactly the records the entry removes marked, and the packing is
  // done now, as the journal says it was.
  if (!reorganisation || reorganisation->kind != journal::Kind::Reorganisation ||
      !reorganisation->recordCount || reorganisation->removed.empty())
    return;
  if (table_.recCount() != *reorganisation->recordCount + reorganisation->removed.size()) return;
  std::size_t next = 0;
  for (std::uint32_t r = 1; r <= table_.recCount(); ++r) {
    const bool marked = BookingLayout::marked(table_.recordBytes(r));
    const bool removed =
        next < reorganisation->removed.size() && reorganisation->removed[next] == r;
    if (marked != removed) return;
    if (removed) ++next;
  }
  if (next != reorganisation->removed.size()) return;
  table_.pack();
}

std::optional<journal::StartReport> Ledger::start(const std::function<void()>& beforeLongTakeover,
                                                  const SystemData* stored) {
  // A table the open-error path passed over cannot change, so there is
  // nothing to record (and the directory may not even be writable).
  if (!journal_ || !table_.isOpen()) return std::nullopt;
  const auto last = lastEntry(journal_->path());
  completeReorganisation(last);
  journal::StartReport report = journal_->start(table_, beforeLongTakeover);
  if (const auto& tail = table_.uncountedTail(); tail && !tail->keptIn.empty()) {
    report.keptTail = tail->keptIn;
    report.keptBooking = tail->wholeRecord;
  }
  // ENDE records the system data before it replaces DAT.MEM; a run ended
  // in between left the values DAT.MEM still holds, and the journal says
  // they are back.
  if (stored && last && last->kind == journal::Kind::SystemData) {
    const auto texts = systemDataTexts(*stored);
    std::vector<journal::VariableChange> back;
    for (const journal::VariableChange& c : last->variables)
      for (const auto& [name, text] : texts)
        if (name == c.name && text != c.after) back.push_back({c.name, c.after, text});
    if (!back.empty()) {
      journal_->systemData(std::move(back));
      journal_->sync();
    }
  }
  return report;
}

void Ledger::newBooking(const std::function<void()>& write) {
  guarded([&] {
    write();
    if (journal_) journal_->newBooking(table_);
  });
}

void Ledger::change(const std::function<void()>& write) {
  guarded([&] {
    if (journal_) journal_->changeBegins(table_);
    write();
    if (journal_) journal_->changeEnds(table_);
  });
}

void Ledger::markDeleted() {
  guarded([&] {
    table_.markDeleted();
    if (journal_) journal_->deletion(table_);
  });
}

void Ledger::reorganise() {
  guarded([&] {
    if (journal_) {
      // The marks and what came before them on the disk first, then the
      // entry, and only then the packed table in the old one's place: a kill
      // at any moment leaves a table the journal tells (the next start
      // finishes a packing the journal has).
      table_.sync();
      journal_->sync();
      journal_->reorganisation(table_);
    }
    table_.pack();
  });
}

io::Status Ledger::openingBalance(int cashRegister, std::optional<journal::BalanceOn> before,
                                  journal::BalanceOn after,
                                  const std::function<io::Status()>& write) {
  if (journal_) {
    journal_->openingBalance(cashRegister, std::move(before), std::move(after));
    journal_->sync();
  }
  return write();
}

void Ledger::cashCount(int cashRegister, journal::CountDetails count,
                       std::optional<std::uint32_t> booking) {
  if (journal_) journal_->cashCount(cashRegister, std::move(count), booking);
}

void Ledger::systemDataChanged(const SystemData& before, const SystemData& after) {
  if (!journal_) return;
  const SystemData& last = recorded_ ? *recorded_ : before;
  auto changes = changedVariables(last, after);
  if (changes.empty()) return;
  journal_->systemData(std::move(changes));
  recorded_ = after;
}

bool Ledger::endRun(const SystemData& loaded, const SystemData& now,
                    const std::function<bool()>& save) {
  bool saved = false;
  guarded([&] {
    if (save) {
      // The journal first: DAT.MEM replaced without the entry would be a
      // change of the system data nobody can account for.
      const auto changes = changedVariables(recorded_ ? *recorded_ : loaded, now);
      if (journal_ && !changes.empty()) {
        journal_->systemData(changes);
        journal_->sync();
      }
      saved = save();
      if (journal_ && !saved && (recorded_ || !changes.empty())) {
        // DAT.MEM kept what it held: the journal says the values are back.
        auto back = changedVariables(now, loaded);
        if (!back.empty()) journal_->systemData(std::move(back));
      }
    }
    // The run ends in good order either way.
    if (journal_) journal_->end(table_);
  });
  return saved;
}

void Ledger::sync() {
  guarded([&] {
    table_.sync();
    if (journal_) journal_->sync();
  });
}

}  // namespace tavo3
