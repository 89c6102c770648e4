// The change journal EAPROT.LOG as the exports need it: one entry per line,
// each a JSON object; read one entry at a time, so a long journal costs no
// memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavo3::exporter {

struct JournalEntry {
  std::int64_t number = 0;             // nr
  std::string time, kind;              // zeit, art
  std::optional<std::int64_t> record;  // satz
  // vorher, nachher: DATUM, QUELLE, TEXT, BRUTTO, NETTO, BMWST, MWST as texts.
  std::optional<std::array<std::string, 7>> before, after;
  std::string extra;           // the kind's further keys as a JSON object, or empty
  std::string previous, hash;  // vorgaenger, pruefwert
};

inline constexpr std::array<const char*, 7> kJournalFields{"DATUM", "QUELLE", "TEXT", "BRUTTO",
                                                           "NETTO", "BMWST",  "MWST"};

// Calls `each` for every entry of the journal and of the files it goes on
// from (moved aside: EAPROTnn.LOG, a damaged one up to the entry continued),
// oldest first, in file order. A torn last line (no line end, not a whole
// object: a write cut short) is left out, as the program does; any other
// line that is not an entry is an ExportError naming it.
void readJournal(const std::filesystem::path& path,
                 const std::function<void(const JournalEntry&)>& each);

// The same, with `prepare` called for each entry on the cores that take the
// lines apart (it must only read what they share) and what it wrote handed
// to `each` with the entry: an export's rows made beside the reading.
void readJournal(const std::filesystem::path& path,
                 const std::function<void(const JournalEntry&, std::string&)>& prepare,
                 const std::function<void(const JournalEntry&, const std::string&)>& each);

}  // namespace tavo3::exporter
