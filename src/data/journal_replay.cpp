// Replay rules, one per kind: a new booking appends, a change and a deletion
// act on their record, a reorganisation drops the removed records and keeps
// the others in order, and an interrupted action or outside change sets the
// record to the state found (or cuts the table to its count found).
#include "data/journal_replay.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>

namespace tavo3::journal {

namespace {

std::string nr(std::uint32_t n) {
  return std::to_string(n);
}

}  // namespace

// A false result doesn't mean the entry was skipped: apart from entries without usable data, the
// model still takes on what the entry says, so later entries are judged against the journal's own
// state. `why` is written only on a mismatch, and when one entry has several, the last one found
// stays.
bool Replay::apply(const Entry& e, std::string& why) {
  const std::uint32_t size = static_cast<std::uint32_t>(records_.size());
  switch (e.kind) {
    case Kind::Takeover:
    case Kind::New: {
      if (!e.satz || !e.nachher) {
        why = "Eintrag ohne Satz oder Buchung";
        return false;
      }
      // Only a New entry brings its time along; a Takeover leaves it empty.
      ModelRecord r{*e.nachher, e.markiert.value_or(false),
                    e.kind == Kind::New ? e.zeit : std::string()};
      if (*e.satz != size + 1) {
        why = "Satz " + nr(*e.satz) + " folgt nicht auf den letzten Satz " + nr(size);
        // Zero must leave here, since the index below is *e.satz - 1. Otherwise the record goes to
        // its stated place: with 5 records, number 8 grows the model to 8 and leaves 6 and 7 as
        // defaults, while number 3 overwrites the third.
        if (*e.satz == 0) return false;
        if (*e.satz > size) records_.resize(*e.satz);
        records_[*e.satz - 1] = std::move(r);
        return false;
      }
      records_.push_back(std::move(r));
      return true;
    }
    case Kind::Change:
    case Kind::Deletion: {
      if (!e.satz || *e.satz == 0 || *e.satz > size) {
        why = "Satz " + (e.satz ? nr(*e.satz) : std::string("(keiner)")) +
              " gibt es nicht (Tabelle mit " + nr(size) + " Sätzen)";
        return false;
      }
      ModelRecord& r = records_[*e.satz - 1];
      bool fits = true;
      // An already marked record counts as a mismatch even when its booking agrees, for a change
      // as well as for a deletion.
      if (!e.vorher || *e.vorher != r.booking || r.marked) {
        why = "der Vorher-Stand passt nicht zu Satz " + nr(*e.satz);
        fits = false;
      }
      if (e.kind == Kind::Change) {
        if (e.nachher) r.booking = *e.nachher;
      } else {
        r.marked = true;
      }
      return fits;
    }
    case Kind::Reorganisation: {
      std::vector<ModelRecord> kept;
      bool fits = true;
      for (std::uint32_t n : e.entfernt)
        if (n == 0 || n > size || !records_[n - 1].marked) {
          why = "entfernter Satz " + nr(n) + " war nicht gelöscht";
          fits = false;
        }
      for (const auto& [first, last] : e.behalten) {
        // The bounds on n keep the index inside the table; a range starting at 0 ends at once and
        // keeps nothing.
        for (std::uint32_t n = first; n <= last && n <= size && n > 0; ++n) {
          if (records_[n - 1].marked) {
            why = "behaltener Satz " + nr(n) + " war gelöscht";
            fits = false;
          }
          kept.push_back(std::move(records_[n - 1]));
        }
      }
      // With 10 records, keeping 1 to 4 and 6 to 10 and removing 5 gives 9 + 1 = 10, which fits.
      if (kept.size() + e.entfernt.size() != size) {
        why = "die Reorganisation erfasst nicht alle " + nr(size) + " Sätze";
        fits = false;
      }
      // Records are renumbered by position here: after removing 5, the former record 6 is record 5
      // for every later entry. This happens even when a check above failed.
      records_ = std::move(kept);
      return fits;
    }
    case Kind::Interrupted:
    case Kind::OutsideChange: {
      if (e.satz && *e.satz > 0) {
        if (e.nachher) {
          if (*e.satz > records_.size()) records_.resize(*e.satz);
          ModelRecord& r = records_[*e.satz - 1];
          r.booking = *e.nachher;
          r.marked = e.markiert.value_or(false);
          r.recordedAt.clear();
        }
      }
      // The count comes last and so overrides the record set above: record 9 with a count of 8 is
      // dropped again. A larger count fills up with default records.
      if (e.anzahl) records_.resize(*e.anzahl);
      return true;
    }
    case Kind::Start:
    case Kind::End:
      if (e.anzahl && *e.anzahl != size) {
        why = "die Satzzahl " + nr(*e.anzahl) + " passt nicht zu den " + nr(size) +
              " Sätzen des Protokolls";
        return false;
      }
      return true;
    case Kind::SystemData:
    case Kind::Continuation:
    case Kind::OpeningBalance:  // no record changes; the balances are read by their readers
    case Kind::CashCount:
      return true;
  }
  return true;
}

namespace {

// Each record is compared on its own, so ranges of records go to several
// cores; the differences are joined in record order.
template <class RecordAt>
std::vector<Difference> compareWith(const std::vector<ModelRecord>& model, std::size_t count,
                                    RecordAt recordAt, const RecordLayout& layout) {
  // The longer side sets the range, so a record present on one side only becomes a difference with
  // the other side empty.
  const std::size_t n = std::max(count, model.size());
  const auto range = [&](std::size_t from, std::size_t to, std::vector<Difference>& out) {
    for (std::size_t i = from; i < to; ++i) {
      std::optional<ModelRecord> table;
      if (i < count) {
        std::string_view raw = recordAt(i);
        table = ModelRecord{layout.booking(raw), RecordLayout::marked(raw), {}};
      }
      const ModelRecord* journal = i < model.size() ? &model[i] : nullptr;
      // The recording time is left out of the comparison, as the table side has none.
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
  // With 200000 records and at least four cores, 200000 / 65536 + 1 gives 4 threads and 50001
  // records each; the last takes 150003 up to 200000. The + 1 covers the division's remainder, and
  // std::min cuts ranges off at n.
  const std::size_t per = n / threads + 1;
  std::vector<std::vector<Difference>> parts(threads);
  std::vector<std::thread> pool;
  // recordAt runs on several threads at once and must bear that; each thread writes only to its
  // own part, so no lock is needed.
  for (std::size_t t = 1; t < threads; ++t)
    pool.emplace_back(range, std::min(n, t * per), std::min(n, (t + 1) * per), std::ref(parts[t]));
  range(0, std::min(n, per), parts[0]);
  for (std::thread& th : pool)
    th.join();
  std::vector<Difference> out = std::move(parts[0]);
  for (std::size_t t = 1; t < threads; ++t)
    std::move(parts[t].begin(), parts[t].end(), std::back_inserter(out));
  return out;
}

}  // namespace

// A record length of 0 counts as no records, which avoids dividing by zero. Bytes after the last
// full record are not compared: 250 bytes at length 100 make 2 records.
std::vector<Difference> compare(const std::vector<ModelRecord>& model, std::string_view records,
                                const RecordLayout& layout) {
  const std::size_t length = layout.length();
  const std::size_t count = length ? records.size() / length : 0;
  return compareWith(
      model, count, [&](std::size_t i) { return records.substr(i * length, length); }, layout);
}

// Record numbers in the table start at 1, the comparison's index at 0, hence the i + 1.
std::vector<Difference> compare(const std::vector<ModelRecord>& model, const Table& table,
                                const RecordLayout& layout) {
  return compareWith(
      model, table.recCount(),
      [&](std::size_t i) { return table.recordBytes(static_cast<std::uint32_t>(i + 1)); }, layout);
}

}  // namespace tavo3::journal
