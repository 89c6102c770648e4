// Replay rules, one per kind: a new booking appends, a change and a deletion
// act on their record, a reorganisation drops the removed records and keeps
// the others in order, and an interrupted action or outside change sets the
// record to the state found (or cuts the table to its count found).
#include "journal/journal_replay.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <thread>

namespace tavo3::journal {

namespace {

std::string nr(std::uint32_t n) {
  return std::to_string(n);
}

}  // namespace

std::string_view Replay::timeOf(const std::string& time) {
  if (times_.empty() || times_.back() != time) times_.push_back(time);
  return times_.back();
}

bool Replay::mayMake(std::uint32_t n) const {
  return n > 0 && (n <= records_.size() + 1 || n <= limit_);
}

bool Replay::apply(const Entry& e, std::string& why) {
  if (e.fieldsDigest) fields_ = e.fieldsDigest;
  const std::uint32_t size = static_cast<std::uint32_t>(records_.size());
  const auto beyond = [&](std::uint32_t n) {
    why = "Satz " + nr(n) + " liegt hinter dem letzten Satz " + nr(size) +
          (limit_ > size ? " und hinter den " + nr(limit_) + " Sätzen der Tabelle" : std::string());
    return false;
  };
  switch (e.kind) {
    case Kind::Takeover:
    case Kind::New: {
      if (!e.record || !e.after) {
        why = "Eintrag ohne Satz oder Buchung";
        return false;
      }
      const std::string_view time = timeOf(e.time);
      ModelRecord r{*e.after, e.marked.value_or(false),          e.kind == Kind::New, e.number,
                    time,     e.kind == Kind::New ? e.number : 0};
      if (*e.record != size + 1) {
        if (*e.record == 0) {
          why = "Satz 0 gibt es nicht";
          return false;
        }
        if (!mayMake(*e.record)) return beyond(*e.record);
        why = "Satz " + nr(*e.record) + " folgt nicht auf den letzten Satz " + nr(size);
        if (*e.record > size) records_.resize(*e.record);
        records_[*e.record - 1] = std::move(r);
        return false;
      }
      records_.push_back(std::move(r));
      return true;
    }
    case Kind::Change:
    case Kind::Deletion: {
      if (!e.record || *e.record == 0 || *e.record > size) {
        why = "Satz " + (e.record ? nr(*e.record) : std::string("(keiner)")) +
              " gibt es nicht (Tabelle mit " + nr(size) + " Sätzen)";
        return false;
      }
      ModelRecord& r = records_[*e.record - 1];
      bool fits = true;
      if (!e.before || *e.before != r.booking || r.marked) {
        why = "der Vorher-Stand passt nicht zu Satz " + nr(*e.record);
        fits = false;
      }
      if (e.kind == Kind::Change) {
        if (e.after) {
          r.booking = *e.after;
          r.computedBy = e.number;
        }
      } else {
        r.marked = true;
      }
      return fits;
    }
    case Kind::Reorganisation: {
      std::vector<ModelRecord> kept;
      bool fits = true;
      for (std::uint32_t n : e.removed)
        if (n == 0 || n > size || !records_[n - 1].marked) {
          why = "entfernter Satz " + nr(n) + " war nicht gelöscht";
          fits = false;
        }
      // Ranges ascend and lie within the records: each record is kept at
      // most once, so the model never grows here.
      std::uint32_t after = 0;  // the last record kept so far
      for (const auto& [first, last] : e.kept) {
        if (first == 0 || first > last || first <= after || last > size) {
          why = "die behaltenen Sätze " + nr(first) + " bis " + nr(last) +
                " liegen nicht aufsteigend in den " + nr(size) + " Sätzen";
          fits = false;
          if (first == 0 || first > last || first <= after || first > size) continue;
        }
        const std::uint32_t upTo = std::min(last, size);
        for (std::uint32_t n = first; n <= upTo; ++n) {
          if (records_[n - 1].marked) {
            why = "behaltener Satz " + nr(n) + " war gelöscht";
            fits = false;
          }
          kept.push_back(std::move(records_[n - 1]));
        }
        after = upTo;
      }
      if (kept.size() + e.removed.size() != size) {
        why = "die Reorganisation erfasst nicht alle " + nr(size) + " Sätze";
        fits = false;
      }
      records_ = std::move(kept);
      return fits;
    }
    case Kind::Interrupted:
    case Kind::OutsideChange: {
      bool fits = true;
      if (e.record && *e.record > 0 && e.after) {
        if (!mayMake(*e.record)) {
          fits = beyond(*e.record);
        } else {
          if (*e.record > records_.size()) records_.resize(*e.record);
          ModelRecord& r = records_[*e.record - 1];
          if (r.origin == 0) {  // a record the journal first learns of here
            r.origin = e.number;
            r.originTime = timeOf(e.time);
          }
          r.booking = *e.after;
          r.marked = e.marked.value_or(false);
          r.recorded = false;
          r.computedBy = 0;
        }
      }
      // A count below the model's cuts it; the records of a larger one each
      // come with their own entry (the start writes one per record the
      // journal lacks), so the count alone never grows the model.
      if (e.recordCount && *e.recordCount < records_.size()) records_.resize(*e.recordCount);
      return fits;
    }
    case Kind::Start:
    case Kind::End:
      if (e.recordCount && *e.recordCount != size) {
        why = "die Satzzahl " + nr(*e.recordCount) + " passt nicht zu den " + nr(size) +
              " Sätzen des Protokolls";
        return false;
      }
      return true;
    case Kind::SystemData:
    case Kind::Continuation:
    case Kind::OpeningBalance:  // no record changes; kept for the balances' readers
    case Kind::CashCount:
      cashEntries_.push_back(e);
      return true;
  }
  return true;
}

namespace {

// Each record is compared on its own, so ranges of records go to several
// cores; the differences are joined in record order.
template <class RecordAt>
std::vector<Difference> compareWith(const std::vector<ModelRecord>& model, std::size_t count,
                                    RecordAt recordAt, const BookingLayout& layout) {
  const std::size_t n = std::max(count, model.size());
  const auto range = [&](std::size_t from, std::size_t to, std::vector<Difference>& out) {
    for (std::size_t i = from; i < to; ++i) {
      std::optional<ModelRecord> table;
      if (i < count) {
        StoredBooking b = journalBooking(layout, recordAt(i), static_cast<std::uint32_t>(i + 1));
        const bool marked = b.deleted;
        table = ModelRecord{std::move(b), marked, false, 0, {}, 0};
      }
      const ModelRecord* journal = i < model.size() ? &model[i] : nullptr;
      if (journal && table && journal->booking == table->booking &&
          journal->marked == table->marked)
        continue;
      Difference d;
      d.recno = static_cast<std::uint32_t>(i + 1);
      if (journal) d.journal = *journal;
      d.table = std::move(table);
      out.push_back(std::move(d));
    }
  };
  constexpr std::size_t kMaxThreads = 8, kRecordsPerThread = 1 << 16;
  const std::size_t threads = std::min<std::size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, n / kRecordsPerThread + 1});
  const std::size_t per = n / threads + 1;
  std::vector<std::vector<Difference>> parts(threads);
  std::vector<std::exception_ptr> failed(threads);
  const auto guarded = [&](std::size_t t) {
    try {
      range(std::min(n, t * per), std::min(n, (t + 1) * per), parts[t]);
    } catch (...) {
      failed[t] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> pool;  // joined on leaving, whatever happened
    for (std::size_t t = 1; t < threads; ++t)
      pool.emplace_back(guarded, t);
    guarded(0);
  }
  for (const std::exception_ptr& f : failed)
    if (f) std::rethrow_exception(f);
  std::vector<Difference> out = std::move(parts[0]);
  for (std::size_t t = 1; t < threads; ++t)
    std::move(parts[t].begin(), parts[t].end(), std::back_inserter(out));
  return out;
}

}  // namespace

std::vector<Difference> compare(const std::vector<ModelRecord>& model, std::string_view records,
                                const BookingLayout& layout) {
  const std::size_t length = layout.recordLength();
  const std::size_t count = length ? records.size() / length : 0;
  return compareWith(
      model, count, [&](std::size_t i) { return records.substr(i * length, length); }, layout);
}

std::vector<Difference> compare(const std::vector<ModelRecord>& model, const Table& table,
                                const BookingLayout& layout) {
  return compareWith(
      model, table.recCount(),
      [&](std::size_t i) { return table.recordBytes(static_cast<std::uint32_t>(i + 1)); }, layout);
}

}  // namespace tavo3::journal
