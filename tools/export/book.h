// The books as the exporter sees them: EA.DBF read once into memory (never
// written), its records in the program's date order, and the system data
// from DAT.MEM or the first-run defaults. Amounts are whole cents.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/dbf.h"
#include "engine/values/date.h"

namespace tavo3::exporter {

struct Booking {
  std::uint32_t recno = 0;
  bool deleted = false;
  Date date;               // empty for a blank or unreadable DATUM
  int source = 0;          // QUELLE as stored (1..8 in a sound table)
  std::string_view text;   // TEXT, code page 437, trailing blanks removed
  std::int64_t gross = 0;  // BRUTTO in cents
  std::int64_t net = 0;    // NETTO
  std::int64_t vat = 0;    // BMWST
  int selector = 0;        // MWST
};

struct Settings {
  std::array<std::string, 8> names;                // KAS1..KAS3, KON1..KON5, UTF-8, trimmed
  std::array<double, 3> rates{0, 7, 14};           // KM1..KM3 in percent
  bool fromFile = false;                           // DAT.MEM was there
  const std::string& name(int source) const;       // empty outside 1..8
  std::optional<double> rate(int selector) const;  // nullopt outside 1..3
};

class Book {
 public:
  // Reads EA.DBF, EADAT.NTX (when it fits; otherwise the order a rebuilt
  // index has) and DAT.MEM from `dir`. Throws ExportError.
  static Book load(const std::filesystem::path& dir);

  const Settings& settings() const { return settings_; }
  std::uint32_t count() const { return static_cast<std::uint32_t>(order_.size()); }
  // The n-th booking in date order, n from 0.
  Booking at(std::uint32_t n) const;
  // EAPROT.LOG in the data directory, when there is one.
  const std::optional<std::filesystem::path>& journal() const { return journal_; }
  std::uint64_t tableBytes() const { return image_.size(); }
  // The data directory it was read from.
  const std::filesystem::path& directory() const { return dir_; }
  // The table as stored, for the journal's replay: every record (deleted
  // ones too), their bytes and their fields.
  std::uint32_t tableCount() const {
    return recordLength_ ? static_cast<std::uint32_t>((image_.size() - headerLength_) / recordLength_) : 0;
  }
  std::string_view recordBytes() const {
    return std::string_view(image_.data() + headerLength_, image_.size() - headerLength_);
  }
  std::uint32_t recordLength() const { return recordLength_; }
  const std::vector<FieldDef>& fields() const { return fields_; }

 private:
  std::vector<char> image_;
  std::uint32_t headerLength_ = 0, recordLength_ = 0;
  std::array<std::uint16_t, 7> offsets_{};
  std::vector<FieldDef> fields_;
  std::vector<std::uint32_t> order_;
  Settings settings_;
  std::optional<std::filesystem::path> journal_;
  std::filesystem::path dir_;
};

// The file in `dir` whose name equals `name` without regard to case.
std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& dir,
                                                std::string_view name);

}  // namespace tavo3::exporter
