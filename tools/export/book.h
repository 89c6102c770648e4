// The books as the exporter sees them: the books core's snapshot of EA.DBF
// (never written) in the program's date order, and the system data from
// DAT.MEM or the first-run defaults in the forms the exports write.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "books/booking.h"
#include "books/snapshot.h"

namespace tavo3::exporter {

struct Settings {
  std::array<std::string, kSources.size()> names;  // KAS1..KAS3, KON1..KON5, UTF-8, trimmed
  std::array<double, kRateCount> rates{};          // KM1..KM3 in percent
  bool fromFile = false;                           // DAT.MEM was there
  const std::string& name(int source) const;       // empty outside kSources
  std::optional<double> rate(int selector) const;  // nullopt for a selector of no rate
};

class Book {
 public:
  // Reads EA.DBF, EADAT.NTX (when it fits; otherwise the order a rebuilt
  // index has) and DAT.MEM from `dir`. Throws ExportError.
  static Book load(const std::filesystem::path& dir);

  const Settings& settings() const { return settings_; }
  std::uint32_t count() const { return static_cast<std::uint32_t>(order_.size()); }
  // The n-th booking in date order, n from 0.
  StoredBooking at(std::uint32_t n) const { return table_->booking(order_[n]); }
  // EAPROT.LOG in the data directory, when there is one.
  const std::optional<std::filesystem::path>& journal() const { return journal_; }
  std::uint64_t tableBytes() const { return table_->fileBytes(); }
  // The data directory it was read from.
  const std::filesystem::path& directory() const { return dir_; }
  // The table as stored, for the journal's replay: every record (deleted
  // ones too), their bytes and their fields.
  std::uint32_t tableCount() const { return table_->count(); }
  std::string_view recordBytes() const { return table_->records(); }
  std::uint32_t recordLength() const { return static_cast<std::uint32_t>(table_->recordLength()); }
  const std::vector<FieldDef>& fields() const { return table_->fields(); }

 private:
  std::optional<TableSnapshot> table_;
  std::vector<std::uint32_t> order_;
  Settings settings_;
  std::optional<std::filesystem::path> journal_;
  std::filesystem::path dir_;
};

}  // namespace tavo3::exporter
