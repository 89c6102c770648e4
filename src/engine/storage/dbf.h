// The dBASE III table file: header, field descriptors, records, end mark.
// Knows bytes, not bookings. The whole file is read into memory at open (a
// table is at most some tens of MB), so reading a record never touches the
// disk; writes go to memory and to the file.
//
// Invariants of a file this unit has written:
//  1. Byte 0 is 03; bytes 4..7 hold the record count, 8..9 the header length
//     (32 * fields + 34), 10..11 the record length (1 + sum of widths).
//  2. Record i (from 1) starts at header length + (i - 1) * record length.
//  3. After a sync that followed growth, and after close, the header's count
//     is the number of records and the end mark 1A follows the last one;
//     after close the file ends there.
//  A file that does not meet the shape of 1 and 2 (any header length, any
//  dBASE III version byte) is refused at open and never written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/file_io.h"
#include "engine/values/date.h"

namespace tavo3 {

// One field of a table's structure, as its descriptor states it.
struct FieldDef {
  std::string name;  // upper case
  char type = 'C';   // 'C', 'N', 'D' (others are carried, not interpreted)
  int width = 0;
  int decimals = 0;
};

}  // namespace tavo3

namespace tavo3::dbf {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr char kEndMark = 0x1A;
inline constexpr char kActive = ' ';
inline constexpr char kDeleted = '*';

struct Layout {
  std::uint8_t version = 0x03;
  std::uint32_t count = 0;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  std::vector<FieldDef> fields;
  std::vector<std::uint16_t> offsets;  // of each field within a record
};

// The header (with descriptors and the 0D 00 terminator) of a new table.
// nullopt when the fields cannot form a table (no fields, a name longer than
// 10 characters, a width of 0, a record longer than 65535 bytes).
std::optional<std::string> makeHeader(const std::vector<FieldDef>& fields, Date today,
                                      std::uint32_t count);
// Reads the header of `data`; nullopt with `why` when it is malformed or the
// file is shorter than header length + count * record length.
std::optional<Layout> parseHeader(const char* data, std::size_t size, std::string& why);

class DbfFile {
 public:
  // Opens, locks exclusively and reads the whole file. nullptr when it
  // cannot be opened, is locked by another process (st.err EWOULDBLOCK) or
  // is malformed (st ok, `why` set). Nothing is written here.
  static std::unique_ptr<DbfFile> open(io::FileSystem& fs, const std::string& path, io::Status& st,
                                       std::string& why);
  // Writes a new empty table to a temporary name and renames it over `path`.
  static io::Status create(io::FileSystem& fs, const std::string& path,
                           const std::vector<FieldDef>& fields, Date today);

  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  const Layout& layout() const { return layout_; }
  std::uint32_t count() const { return layout_.count; }
  char* record(std::uint32_t recno) { return image_.data() + offsetOf(recno); }
  const char* record(std::uint32_t recno) const { return image_.data() + offsetOf(recno); }

  // Adds a record of blanks in memory and answers its number.
  std::uint32_t appendBlank();
  // The record's bytes to the file; the end mark after it when it is the last.
  io::Status writeRecord(std::uint32_t recno);
  // Count and date into the header, on the file.
  io::Status writeHeader(Date today);
  // End mark after the last record, file cut there.
  io::Status finish();
  // After a failed write: cut the file back to the records its header
  // counts and put the end mark after them, so a half-written record does
  // not linger past the table. Best effort; cutting needs no new space.
  void salvage();
  io::Status sync() { return file_->sync(); }

  // Writes the table without the records marked for deletion to a new file
  // and renames it over this one, which then refers to the new file (and
  // holds its lock). The image is replaced by the packed one.
  io::Status packInto(io::FileSystem& fs, Date today);

  const std::string& path() const { return path_; }

 private:
  DbfFile() = default;
  std::uint64_t offsetOf(std::uint32_t recno) const {
    return layout_.headerLength + std::uint64_t(recno - 1) * layout_.recordLength;
  }

  std::string path_;
  std::unique_ptr<io::File> file_;
  Layout layout_;
  std::vector<char> image_;      // header and records as in the file, no end mark
  std::uint32_t diskCount_ = 0;  // the record count the file's header holds
};

// The key of a stored date text: yyyymmdd as a number, 0 for blanks (or any
// text that is not eight digits).
std::int32_t dateKey(const char* text8);

}  // namespace tavo3::dbf
