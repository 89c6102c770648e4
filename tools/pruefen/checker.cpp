// The check. The journal files are read in chain order (a journal that goes
// on from a damaged one names it in its first entry); every line is checked
// and replayed, also after a fault, so one edited line is named once and the
// comparison with EA.DBF still shows what it changed.
#include "pruefen/checker.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "books/table_fault_text.h"
#include "data/journal.h"
#include "data/journal_file.h"
#include "data/journal_record.h"
#include "data/journal_replay.h"
#include "engine/storage/dbf.h"

namespace tavo3::pruefen {

namespace fs = std::filesystem;
using journal::Booking;
using journal::Entry;
using journal::Kind;

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The file in `dir` named `name` without regard to case.
std::optional<fs::path> findNoCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (upper(e.path().filename().string()) == upper(name)) return e.path();
  return std::nullopt;
}

std::string describe(const std::optional<Booking>& b) {
  if (!b) return "(keine)";
  return (*b)[Booking::DATUM] + " Quelle " + (*b)[Booking::QUELLE] + " \"" + (*b)[Booking::TEXT] +
         "\" " + (*b)[Booking::BRUTTO];
}

std::string fieldChanges(const Booking& before, const Booking& after) {
  std::string out;
  for (std::size_t i = 0; i < Booking::kNames.size(); ++i)
    if (before.fields[i] != after.fields[i]) {
      if (!out.empty()) out += ", ";
      out += std::string(Booking::kNames[i]) + " \"" + before.fields[i] + "\" -> \"" +
             after.fields[i] + "\"";
    }
  return out;
}

// The fields besides date and text, which the listing shows apart.
std::string fieldsOf(const Booking& b) {
  std::string out;
  for (const Booking::Field f :
       {Booking::QUELLE, Booking::BRUTTO, Booking::NETTO, Booking::BMWST, Booking::MWST}) {
    if (!out.empty()) out += ", ";
    out += std::string(Booking::kNames[f]) + " " + b[f];
  }
  return out;
}

Action actionOf(const std::string& file, std::uint64_t line, const Entry& e) {
  Action a;
  a.file = file;
  a.line = line;
  a.nr = e.nr;
  a.zeit = e.zeit;
  a.art = std::string(journal::kindName(e.kind));
  a.satz = e.satz;
  const std::optional<Booking>& shown = e.nachher ? e.nachher : e.vorher;
  if (shown) {
    a.datum = (*shown)[Booking::DATUM];
    a.text = (*shown)[Booking::TEXT];
  }
  switch (e.kind) {
    case Kind::New:
      if (e.nachher) a.detail = fieldsOf(*e.nachher);
      break;
    case Kind::Takeover:
      if (e.nachher) a.detail = fieldsOf(*e.nachher);
      if (e.markiert.value_or(false)) a.detail += " (als gelöscht markiert)";
      break;
    case Kind::Change:
      if (e.vorher && e.nachher) a.detail = fieldChanges(*e.vorher, *e.nachher);
      break;
    case Kind::Deletion:
      a.detail = "gelöscht: " + describe(e.vorher);
      break;
    case Kind::Reorganisation: {
      a.detail = "entfernt:";
      for (std::uint32_t n : e.entfernt)
        a.detail += " " + std::to_string(n);
      a.detail += "; danach " + std::to_string(e.anzahl.value_or(0)) + " Sätze";
      break;
    }
    case Kind::SystemData:
      for (const auto& v : e.variablen) {
        if (!a.detail.empty()) a.detail += ", ";
        a.detail += v.name + " \"" + v.before + "\" -> \"" + v.after + "\"";
      }
      break;
    case Kind::Interrupted:
    case Kind::OutsideChange:
      if (!e.satz)
        a.detail = "ohne Unterschied zur Tabelle";
      else if (e.vorher && e.nachher)
        a.detail = fieldChanges(*e.vorher, *e.nachher);
      else
        a.detail = "vorher " + describe(e.vorher) + ", nachher " + describe(e.nachher);
      if (e.markiert.value_or(false)) a.detail += " (als gelöscht markiert)";
      break;
    case Kind::Continuation:
      if (e.datei)
        a.detail = "setzt das beschädigte Protokoll " + *e.datei + " nach Nr. " +
                   std::to_string(e.letzte_nr.value_or(0)) + " fort";
      else
        a.detail = "unvollständige letzte Zeile abgeschnitten (" +
                   std::to_string(e.laenge.value_or(0)) + " Bytes)";
      break;
    case Kind::OpeningBalance:
      a.detail = "Kasse " + std::to_string(e.cashRegister.value_or(0)) + ": Anfangsbestand ";
      if (e.openingBefore)
        a.detail += e.openingBefore->amount + " am " + e.openingBefore->date + " -> ";
      if (e.openingAfter) a.detail += e.openingAfter->amount + " am " + e.openingAfter->date;
      break;
    case Kind::CashCount:
      if (e.count)
        a.detail = "Kasse " + std::to_string(e.cashRegister.value_or(0)) + ": Soll " +
                   e.count->expected + ", Ist " + e.count->counted + ", Differenz " +
                   e.count->difference + (e.count->booked ? " (gebucht)" : " (nicht gebucht)");
      break;
    default:
      a.detail = "Sätze: " + std::to_string(e.anzahl.value_or(0));
  }
  return a;
}

// Every action of the books is listed; the takeover (one entry per booking
// at the first start) and the run's start and end only when asked.
bool listed(Kind k, bool all) {
  return all || (k != Kind::Takeover && k != Kind::Start && k != Kind::End);
}

struct JournalFile {
  fs::path path;
  std::optional<std::uint64_t> upTo;  // a damaged file counts up to its last sound entry
  journal::ChainStart from;
};

// The files in chain order, the oldest first.
std::vector<JournalFile> chainOfFiles(const fs::path& dir, const fs::path& newest) {
  std::vector<JournalFile> files{{newest, std::nullopt, {}}};
  for (int depth = 0; depth < 100; ++depth) {
    const auto first = journal::readFirstEntry(files.front().path.string());
    if (!first || first->kind != Kind::Continuation || !first->datei || !first->letzte_nr) break;
    files.front().from = journal::ChainStart{*first->letzte_nr, first->vorgaenger};
    files.insert(files.begin(), JournalFile{dir / *first->datei, *first->letzte_nr, {}});
  }
  return files;
}

}  // namespace

Report check(const Options& options) {
  Report r;
  r.directory = options.directory;
  r.allListed = options.listAll;
  const fs::path dir(options.directory);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    r.error = "Das Verzeichnis " + options.directory + " gibt es nicht.";
    return r;
  }
  const auto dbfPath = findNoCase(dir, "EA.DBF");
  if (!dbfPath) {
    r.error = "In " + options.directory + " steht keine EA.DBF.";
    return r;
  }
  // Read whole in one go, into a string of the file's size.
  std::ifstream in(*dbfPath, std::ios::binary | std::ios::ate);
  std::string data;
  if (in) {
    data.resize(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  }
  if (!in.good() && !in.eof()) {
    r.error = "EA.DBF lässt sich nicht lesen.";
    return r;
  }
  dbf::HeaderFault fault{};
  const auto layout = dbf::parseHeader(data.data(), data.size(), fault);
  if (!layout) {
    r.error = "EA.DBF ist keine lesbare dBASE-Tabelle (" + germanFaultText(fault) + ").";
    return r;
  }
  r.records = layout->count;
  const std::string_view records(data.data() + layout->headerLength,
                                 std::size_t(layout->count) * layout->recordLength);
  const journal::RecordLayout recordLayout(layout->fields);

  const auto journalPath = findNoCase(dir, journal::kJournalName);
  if (!journalPath) {
    r.error = "In " + options.directory +
              " steht kein Änderungsprotokoll EAPROT.LOG (tavo3 legt es beim ersten Start an).";
    return r;
  }

  journal::Replay replay;
  // The table's count is the journal's too when all is well: the model then
  // grows without moving a million records.
  replay.reserve(layout->count);
  // Counted by kind and the last entry kept in place, as a million entries
  // pass through here.
  std::array<std::uint64_t, journal::kKindCount> counts{};
  Anchor last;
  bool anchorSeen = false, anyEntry = false;
  const auto files = chainOfFiles(dir, *journalPath);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const JournalFile& jf = files[f];
    const std::string name = jf.path.filename().string();
    const auto result = journal::readChain(
        jf.path.string(), jf.from,
        [&](std::uint64_t line, const Entry& e, bool) {
          if (jf.upTo && e.nr > *jf.upTo) return;
          ++r.entries;
          ++counts[static_cast<std::size_t>(e.kind)];
          std::string misfit;
          if (!replay.apply(e, misfit))
            r.findings.push_back(Finding{"Protokoll",
                                         line,
                                         name,
                                         e.satz,
                                         {},
                                         {},
                                         "Eintrag Nr. " + std::to_string(e.nr) + ": " + misfit});
          if (listed(e.kind, options.listAll)) r.actions.push_back(actionOf(name, line, e));
          anyEntry = true;
          last.nr = e.nr;
          last.zeit.assign(e.zeit);
          last.pruefwert.assign(e.pruefwert);
          if (options.anchorCheck && options.anchorCheck->first == e.nr) {
            anchorSeen = true;
            if (options.anchorCheck->second != e.pruefwert)
              r.findings.push_back(Finding{
                  "Protokoll",
                  line,
                  name,
                  e.satz,
                  {},
                  {},
                  "der Eintrag Nr. " + std::to_string(e.nr) +
                      " trägt nicht den notierten Prüfwert: das Protokoll wurde neu geschrieben"});
          }
        },
        false);
    if (!result.opened) {
      r.error = "Das Änderungsprotokoll " + name + " lässt sich nicht lesen.";
      return r;
    }
    if (result.fault) {
      r.chainHolds = false;
      r.findings.push_back(Finding{"Protokoll",
                                   result.fault->line,
                                   name,
                                   {},
                                   {},
                                   {},
                                   "die Kette hält hier nicht: " + result.fault->why});
    }
    if (!result.torn.empty() && !jf.upTo) {
      r.chainHolds = false;
      r.findings.push_back(
          Finding{"Protokoll",
                  result.lines + 1,
                  name,
                  {},
                  {},
                  {},
                  "die letzte Zeile ist unvollständig (Schreiben abgebrochen); "
                  "der nächste Start von tavo3 schneidet sie ab und hält das fest"});
    }
  }
  for (std::size_t k = 0; k < counts.size(); ++k)
    if (counts[k] > 0) r.counts[std::string(journal::kindName(static_cast<Kind>(k)))] = counts[k];
  if (anyEntry) r.anchor = std::move(last);
  if (options.anchorCheck && !anchorSeen)
    r.findings.push_back(Finding{"Protokoll",
                                 {},
                                 {},
                                 {},
                                 {},
                                 {},
                                 "den notierten Eintrag Nr. " +
                                     std::to_string(options.anchorCheck->first) +
                                     " gibt es im Protokoll nicht mehr"});

  // The journal against the table, field by field.
  for (const journal::Difference& d : journal::compare(replay.records(), records, recordLayout)) {
    Finding f;
    f.area = "Abgleich";
    f.satz = d.recno;
    const std::optional<journal::ModelRecord>& shown = d.table ? d.table : d.journal;
    f.datum = shown->booking[Booking::DATUM];
    f.text = shown->booking[Booking::TEXT];
    if (!d.table)
      f.message = "im Protokoll, aber nicht in EA.DBF: " + describe(d.journal->booking);
    else if (!d.journal)
      f.message = "in EA.DBF, aber nicht im Protokoll: " + describe(d.table->booking);
    else if (d.journal->booking != d.table->booking)
      f.message =
          "EA.DBF weicht vom Protokoll ab: " + fieldChanges(d.journal->booking, d.table->booking);
    else
      f.message = d.table->marked ? "in EA.DBF als gelöscht markiert, im Protokoll nicht"
                                  : "im Protokoll gelöscht, in EA.DBF nicht";
    r.findings.push_back(std::move(f));
  }

  // The bookings not marked, in record order, read from their records on
  // several cores: each range is counted first, so every booking is made in
  // its place and the list is never copied.
  const auto& model = replay.records();
  const std::size_t length = recordLayout.length();
  const auto rawAt = [&](std::uint32_t i) {
    return records.substr(std::size_t(i) * length, length);
  };
  const std::uint32_t count = layout->count;
  const std::uint32_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  const std::uint32_t per = count / threads + 1;
  std::vector<std::size_t> firstOf(threads + 1, 0);
  for (std::uint32_t t = 0; t < threads; ++t) {
    std::size_t n = 0;
    for (std::uint32_t i = std::min(count, t * per); i < std::min(count, (t + 1) * per); ++i)
      n += !journal::RecordLayout::marked(rawAt(i));
    firstOf[t + 1] = firstOf[t] + n;
  }
  std::vector<CheckedBooking> active(firstOf[threads]);
  const auto fill = [&](std::uint32_t t) {
    std::size_t at = firstOf[t];
    for (std::uint32_t i = std::min(count, t * per); i < std::min(count, (t + 1) * per); ++i) {
      const std::string_view raw = rawAt(i);
      if (journal::RecordLayout::marked(raw)) continue;
      CheckedBooking& b = active[at++];
      b.recno = i + 1;
      b.booking = recordLayout.booking(raw);
      if (i < model.size() && model[i].booking == b.booking) b.recordedAt = model[i].recordedAt;
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::uint32_t t = 1; t < threads; ++t)
      pool.emplace_back(fill, t);
    fill(0);
  }
  for (auto& f : checkCashBook(active, options.cash))
    r.findings.push_back(std::move(f));
  for (auto& f : checkPlausibility(active, options.cash.graceDaysAccount))
    r.findings.push_back(std::move(f));
  return r;
}

}  // namespace tavo3::pruefen
