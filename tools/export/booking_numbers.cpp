// The lasting numbers by the program's own journal reader and replay: a
// record whose state in the table is not the one the journal gives it gets
// no number, so a number never names another booking.
#include "booking_numbers.h"

#include <algorithm>

#include "export_error.h"
#include "in_order.h"
#include "journal/journal_file.h"
#include "journal/journal_record.h"
#include "journal/journal_replay.h"

namespace tavo3::exporter {

// Replays the journal into a model of the table, then gives a number to those records whose stored
// state equals the model's. The entry, origin and anchor lists come from the replay alone and
// don't depend on that comparison.
BookingNumbers BookingNumbers::of(const Book& book) {
  BookingNumbers out;
  // Sized up front with number 0, so a record that is skipped below stays unknown, and the ranges
  // further down can write their elements without the vector growing.
  out.byRecord_.resize(book.tableCount());
  if (!book.journal()) return out;
  out.fromJournal_ = true;
  journal::Replay replay(book.tableCount());
  replay.reserve(book.tableCount());
  const journal::JournalRead read = journal::readJournal(
      book.journal()->string(),
      [&](const journal::ChainFile&, std::uint64_t, const journal::Entry& e, bool sound) {
        // As the program replays: the sound entries, each file up to its
        // first fault.
        if (!sound) return;
        std::string misfit;
        replay.apply(e, misfit);
        // Record numbers count from 1. The bound is tested after apply(), against the model as
        // this entry left it, so the index below always fits.
        if (e.record && *e.record >= 1 && *e.record <= replay.records().size()) {
          const std::uint64_t origin = replay.records()[*e.record - 1].origin;
          // Only a number above the last one is added. This keeps byEntry_ strictly ascending,
          // without duplicates, which the binary search in ofEntry() relies on.
          if (origin != 0 && (out.byEntry_.empty() || out.byEntry_.back().first < e.number))
            out.byEntry_.emplace_back(e.number, origin);
        }
      },
      true);
  // The error is looked at before anything from the replay is passed on, so a journal that could
  // not be read yields no partial numbers.
  if (!read.error.empty()) throw ExportError(read.error);
  if (read.last) out.anchor_ = JournalAnchor{read.last->number, read.last->time, read.last->hash};
  const BookingLayout layout(book.fields());
  const std::vector<journal::ModelRecord>& model = replay.records();
  out.origins_.reserve(model.size());
  for (const journal::ModelRecord& m : model)
    out.origins_.push_back(m.origin);
  out.cashEntries_ = replay.cashEntries();
  const std::string_view records = book.recordBytes();
  const std::size_t length = book.recordLength();
  // Each record stands alone: ranges of them on several cores.
  const std::uint32_t count = std::min<std::uint32_t>(
      book.tableCount(),
      static_cast<std::uint32_t>(std::min<std::size_t>(model.size(), UINT32_MAX)));
  // Each range writes only byRecord_[from] up to byRecord_[to - 1] and otherwise reads shared
  // data, so the ranges need no lock. Anything added here that touches a common member would need
  // one.
  inOrder(
      count,
      [&](std::size_t, std::uint32_t from, std::uint32_t to, std::string&) {
        for (std::uint32_t r = from; r < to; ++r) {
          const std::string_view raw = records.substr(std::size_t(r) * length, length);
          if (model[r].origin == 0) continue;
          const StoredBooking held = journal::journalBooking(layout, raw, r + 1);
          // The cast compares the booking's own fields; the deletion mark is compared separately.
          // If either differs, the record keeps number 0.
          if (static_cast<const Booking&>(held) != model[r].booking ||
              held.deleted != model[r].marked)
            continue;
          out.byRecord_[r] = {model[r].origin, std::string(model[r].originTime)};
        }
      },
      [](std::size_t, std::uint32_t, const std::string&) {});
  return out;
}

std::string anchorLine(const JournalAnchor& a) {
  return "Anker des Änderungsprotokolls: Eintrag Nr. " + std::to_string(a.nr) + " vom " + a.time +
         ", Prüfwert " + a.hash;
}

// Lines starting with # are for the reader; the last line carries the values as number=hash.
std::string anchorFileText(const JournalAnchor& a) {
  return "# " + anchorLine(a) +
         "\n# Aufbewahren; später prüft tavo3-pruefen --anker-pruefen DIESE_DATEI, ob das "
         "Protokoll seitdem neu geschrieben wurde.\n" +
         std::to_string(a.nr) + "=" + a.hash + "\n";
}

const BookingNumber& BookingNumbers::at(std::uint32_t recno) const {
  static const BookingNumber none;
  return recno >= 1 && recno <= byRecord_.size() ? byRecord_[recno - 1] : none;
}

// lower_bound gives the first entry not below the one sought, so equality must still be tested.
// With entries 3 and 7 held, a search for 5 lands on 7 and answers 0.
std::uint64_t BookingNumbers::ofEntry(std::uint64_t entryNr) const {
  const auto it = std::lower_bound(byEntry_.begin(), byEntry_.end(), entryNr,
                                   [](const std::pair<std::uint64_t, std::uint64_t>& p,
                                      std::uint64_t n) { return p.first < n; });
  return it != byEntry_.end() && it->first == entryNr ? it->second : 0;
}

}  // namespace tavo3::exporter
