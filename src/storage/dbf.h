// The dBASE III table file: header, field descriptors, records, end mark.
// Knows bytes, not bookings. The whole file is read into memory at open (a
// table is at most some tens of MB), so reading a record never touches the
// disk; writes go to memory and to the file. Records appended later live in
// chunks of their own, so growth never copies the table.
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

#include "base/date.h"
#include "storage/file_io.h"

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
// Why a header was not accepted, for callers that say it in words of their own.
enum class HeaderFault {
  ShorterThanHeader,
  NotDbase3,
  BadHeaderLength,
  DescriptorsOverrunHeader,
  BadFieldName,
  BadFieldDescriptor,
  RecordTooLong,
  NoFieldTerminator,
  RecordLengthMismatch,
  ShorterThanRecords,
  LongerThanRecords,
};
// The engine's own English text for it.
const char* faultText(HeaderFault fault);

// Reads the header of `data`; nullopt with `fault` when it is malformed, the
// file is shorter than header length + count * record length, or longer by
// more than the end mark or an interrupted append.
std::optional<Layout> parseHeader(const char* data, std::size_t size, HeaderFault& fault);
// The same with the fault's English text in `why`.
std::optional<Layout> parseHeader(const char* data, std::size_t size, std::string& why);
// Whether the `n` bytes after the counted records are what an append of
// this program leaves when it is interrupted before the count is raised:
// a new record (starting active) or the start of one, and after a whole one
// at most its end mark.
bool isInterruptedAppend(const char* tail, std::size_t n, std::uint16_t recordLength);

class DbfFile;

// Sees the records as open() reads them, so a pass over all of them costs no
// second trip through memory. begin() is called once, with the layout known;
// then visit() for disjoint runs [first, end) of record numbers, from several
// threads at once: it may only read those records and write what belongs
// to them alone.
class RecordVisitor {
 public:
  virtual void begin(const DbfFile& file) = 0;
  virtual void visit(const DbfFile& file, std::uint32_t first, std::uint32_t end) = 0;

 protected:
  ~RecordVisitor() = default;
};

class DbfFile {
 public:
  // Opens, locks exclusively and reads the whole file. nullptr when it
  // cannot be opened, is locked by another process (st.err EWOULDBLOCK) or
  // is malformed (st ok, `why` set). Nothing is written here. With a
  // visitor, visitedAll() says whether it saw every record as they stand.
  static std::unique_ptr<DbfFile> open(io::FileSystem& fs, const std::string& path, io::Status& st,
                                       std::string& why, RecordVisitor* visitor = nullptr);
  bool visitedAll() const { return visitedAll_; }
  // Writes a new empty table to a temporary name and renames it over `path`.
  static io::Status create(io::FileSystem& fs, const std::string& path,
                           const std::vector<FieldDef>& fields, Date today);

  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  const Layout& layout() const { return layout_; }
  std::uint32_t count() const { return layout_.count; }
  char* record(std::uint32_t recno) {
    return recno <= baseCount_ ? image_.get() + offsetOf(recno) : appended(recno);
  }
  const char* record(std::uint32_t recno) const {
    return recno <= baseCount_ ? image_.get() + offsetOf(recno) : appended(recno);
  }

  // The bytes open() found past the records the header counts, a lone end
  // mark not included: 0, or what an append cut short leaves (a record or
  // the start of one, see isInterruptedAppend).
  std::size_t uncountedBytes() const { return uncounted_; }
  // Drops them and puts the end mark back. Nothing to do for any other file.
  io::Status dropInterruptedAppend();

  // The name still refers to the file held open, and its size is what this
  // program left it at: nobody else replaced, removed or resized it.
  bool stillTheFile(io::FileSystem& fs);
  std::uint64_t fileSize() const { return diskSize_; }
  // The whole table as held in memory, to a new file `name` (never over
  // anything that exists); done once the file and the directory entry that
  // names it are synced.
  io::Status saveCopy(io::FileSystem& fs, const std::string& name, Date today) const;
  // The file as open() read it, to a new file `name` in the same way, its
  // header counting a whole record found past the counted ones, so the copy
  // shows it. Only before anything was written or dropped.
  io::Status saveAsFound(io::FileSystem& fs, const std::string& name) const;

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
  // The change lock of the file (io::File): readers beside the program.
  io::Status openToReaders() { return file_->openToReaders(); }
  io::Status closeToReaders() { return file_->closeToReaders(); }

  // Writes the table without the records marked for deletion to a new file
  // and renames it over this one, which then refers to the new file (and
  // holds its lock). The image is replaced by the packed one.
  io::Status packInto(io::FileSystem& fs, Date today);

  const std::string& path() const { return path_; }

 private:
  static constexpr std::uint32_t kChunkBytes = 1 << 16;

  DbfFile() = default;
  // Where record `recno` lies in the file.
  std::uint64_t offsetOf(std::uint32_t recno) const {
    return layout_.headerLength + std::uint64_t(recno - 1) * layout_.recordLength;
  }
  char* appended(std::uint32_t recno) const;
  io::Status readVisiting(RecordVisitor& visitor, std::size_t& size,
                          std::optional<Layout>& visited);
  io::Status write(const void* data, std::size_t n, std::uint64_t offset);
  // Header (count `written`, date `today`), the records (without the marked
  // ones when `dropDeleted`) and the end mark; `size` is what was written.
  io::Status writeTo(io::File& f, Date today, bool dropDeleted, std::uint32_t& written,
                     std::uint64_t& size) const;

  std::string path_;
  std::unique_ptr<io::File> file_;
  Layout layout_;
  // The header and the first baseCount_ records as read at open (or after a
  // reorganisation); later records in chunks of perChunk_ records each.
  // Read into memory that is not zero-filled first (one touch per page).
  std::unique_ptr<char[]> image_;
  std::uint32_t baseCount_ = 0;
  std::uint32_t perChunk_ = 1;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::uint32_t diskCount_ = 0;  // the record count the file's header holds
  std::uint64_t diskSize_ = 0;   // the file's size as this program left it
  std::size_t uncounted_ = 0;    // an interrupted append lies past the records
  bool visitedAll_ = false;
};

// The key of a stored date text: yyyymmdd as a number, 0 for blanks (or any
// text that is not eight digits).
std::int32_t dateKey(const char* text8);

}  // namespace tavo3::dbf
