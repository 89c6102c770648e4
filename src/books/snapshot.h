// Read-only snapshots of the books for the companions: EA.DBF read whole
// through the file seam and the table's header reader (never written), its
// booking layout found once, its records in the program's date order; and
// the system data of DAT.MEM or the first-run values. The companions word
// each failure in their own German line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/booking.h"
#include "books/system_data.h"
#include "storage/dbf.h"

namespace tavo3 {

// Why EA.DBF could not be read.
struct SnapshotFault {
  enum Kind {
    NoDirectory,  // the data directory is not there
    NoTable,      // it holds no EA.DBF
    Unreadable,   // opening or reading failed: `err`
    Damaged,      // the header is not accepted: `header`
  } kind = NoTable;
  int err = 0;
  dbf::HeaderFault header{};
};

class TableSnapshot {
 public:
  // EA.DBF of `dir` (its name in any case). nullopt with `fault` set.
  static std::optional<TableSnapshot> read(const std::filesystem::path& dir, SnapshotFault& fault);

  const std::filesystem::path& path() const { return path_; }
  std::uint32_t count() const { return count_; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  const BookingLayout& layout() const { return layout_; }
  std::size_t recordLength() const { return recordLength_; }
  // The bytes of all records, and of one (recno from 1).
  std::string_view records() const {
    return {image_.data() + headerLength_, std::size_t(count_) * recordLength_};
  }
  const char* record(std::uint32_t recno) const {
    return image_.data() + headerLength_ + std::size_t(recno - 1) * recordLength_;
  }
  // The booking of record `recno`; only for a layout without misfit.
  StoredBooking booking(std::uint32_t recno) const { return layout_.booking(record(recno), recno); }
  // The same into `into`, whose text keeps its room for the next one.
  void read(std::uint32_t recno, StoredBooking& into) const;
  // The size of EA.DBF as it was read.
  std::uint64_t fileBytes() const { return fileBytes_; }

  // The record numbers in the order the program shows: EADAT.NTX of `dir`
  // when it fits the table, otherwise the order a rebuilt index has (by
  // date, then record number). Only for a layout without misfit.
  std::vector<std::uint32_t> dateOrder(const std::filesystem::path& dir) const;

 private:
  TableSnapshot() = default;

  std::filesystem::path path_;
  std::vector<char> image_;
  std::uint64_t fileBytes_ = 0;
  std::uint32_t headerLength_ = 0, recordLength_ = 0, count_ = 0;
  std::vector<FieldDef> fields_;
  BookingLayout layout_;
};

// DAT.MEM of a data directory as a companion reads it.
struct SystemDataSnapshot {
  SystemData data;                            // the first-run values where the file has none
  std::optional<std::filesystem::path> path;  // the file, when there is one
  SystemDataLoad load;  // what reading it found (read and understood when no file)
};
SystemDataSnapshot readSystemData(const std::filesystem::path& dir);

}  // namespace tavo3
