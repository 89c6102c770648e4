// The one door for every change: the table command, then its journal entry.
#include "ledger/ledger.h"

#include <future>
#include <system_error>

#include "data/journal_record.h"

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
      Table& table = table_;
      digest = std::async(std::launch::async, [&table] { return journal::recordsDigest(table); });
    } catch (const std::system_error&) {
      // No thread to spare: the journal takes the digest itself.
    }
  }
  work();
  if (digest.valid()) journal_->useDigest(table_.recCount(), digest.get());
}

std::optional<journal::StartReport> Ledger::start(const std::function<void()>& beforeLongTakeover) {
  // A table the open-error path passed over cannot change, so there is
  // nothing to record (and the directory may not even be writable).
  if (!journal_ || !table_.isOpen()) return std::nullopt;
  return journal_->start(table_, beforeLongTakeover);
}

void Ledger::newBooking(const std::function<void()>& write) {
  write();
  if (journal_) journal_->newBooking(table_);
}

void Ledger::change(const std::function<void()>& write) {
  if (journal_) journal_->changeBegins(table_);
  write();
  if (journal_) journal_->changeEnds(table_);
}

void Ledger::markDeleted() {
  table_.markDeleted();
  if (journal_) journal_->deletion(table_);
}

void Ledger::reorganise() {
  if (journal_) journal_->reorganisationBegins(table_);
  table_.pack();
  if (journal_) journal_->reorganisationEnds(table_);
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
  const bool saved = save && save();
  // The run ends in good order either way; the journal says so, with the
  // system data that reached DAT.MEM.
  if (journal_) {
    if (saved) journal_->systemData(changedVariables(recorded_ ? *recorded_ : loaded, now));
    journal_->end(table_);
  }
  return saved;
}

void Ledger::sync() {
  table_.sync();
  if (journal_) journal_->sync();
}

}  // namespace tavo3
