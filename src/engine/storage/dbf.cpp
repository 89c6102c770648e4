// dBASE III reader and writer. Reads any well-formed dBASE III table (other
// header lengths, field orders, extra fields, lower-case names, versions 03
// and 83); writes only what it was asked to and only to a file it could read.
#include "engine/storage/dbf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace tavo3::dbf {

namespace {

// Holds a dBASE III table as one memory image and carries changes back to its file. Opening locks
// and reads the file, then parseHeader checks its shape; records are edited in the image until
// writeRecord copies them out. A new record needs writeRecord and then writeHeader, because
// writing a record leaves the count in the file's header alone. diskCount_ follows that count and
// tells salvage where to cut after a failed write. Creating and packing build a complete temporary
// file and rename it into place.
std::uint16_t get16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}
std::uint32_t get32(const char* p) {
  return static_cast<std::uint32_t>(get16(p)) | (static_cast<std::uint32_t>(get16(p + 2)) << 16);
}
// Low byte first, so 300 is stored as 2C 01. Bits above the sixteenth are dropped, which is why
// makeHeader checks both lengths before storing them.
void put16(char* p, std::uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(char* p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// An empty date leaves the three bytes as they were. The year keeps two digits only: 2024 is
// stored as 24.
void putDate(char* p, Date today) {
  if (today.empty()) return;
  p[0] = static_cast<char>(today.year() % 100);
  p[1] = static_cast<char>(today.month());
  p[2] = static_cast<char>(today.day());
}

bool isVersionWeRead(std::uint8_t v) {
  return v == 0x03 || v == 0x83;
}

}  // namespace

std::int32_t dateKey(const char* t) {
  std::int32_t k = 0;
  for (int i = 0; i < 8; ++i) {
    // A character below '0' wraps to a huge unsigned value, so the single test against 9 rejects
    // blanks and letters alike. Eight digits reach at most 99999999, which fits the result.
    unsigned d = static_cast<unsigned char>(t[i]) - '0';
    if (d > 9) return 0;
    k = k * 10 + static_cast<std::int32_t>(d);
  }
  return k;
}

std::optional<std::string> makeHeader(const std::vector<FieldDef>& fields, Date today,
                                      std::uint32_t count) {
  if (fields.empty()) return std::nullopt;
  // The 2 is the terminator pair 0D 00: three fields give 32 + 96 + 2 = 130 bytes.
  std::size_t headerLength = kHeaderSize + kDescriptorSize * fields.size() + 2;
  // Starts at 1 for the deletion flag that precedes the fields in each record.
  std::size_t recordLength = 1;
  for (const auto& f : fields) {
    if (f.name.empty() || f.name.size() > 10 || f.width <= 0) return std::nullopt;
    // A character field has two bytes for its width in the descriptor; other types have one byte
    // for the width and one for the decimals.
    if (f.type == 'C' ? f.width > 65535 : (f.width > 255 || f.decimals < 0 || f.decimals > 255))
      return std::nullopt;
    recordLength += static_cast<std::size_t>(f.width);
  }
  if (headerLength > 65535 || recordLength > 65535) return std::nullopt;

  // The zero fill also pads short field names and clears the descriptor bytes that are not set
  // below.
  std::string h(headerLength, '\0');
  h[0] = 0x03;
  putDate(&h[1], today);
  put32(&h[4], count);
  put16(&h[8], static_cast<std::uint32_t>(headerLength));
  put16(&h[10], static_cast<std::uint32_t>(recordLength));
  char* d = &h[kHeaderSize];
  for (const auto& f : fields) {
    for (std::size_t i = 0; i < f.name.size(); ++i)
      d[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(f.name[i])));
    d[11] = f.type;
    if (f.type == 'C') {
      // The high byte goes where other types keep their decimals: a width of 300 puts 44 in byte
      // 16 and 1 in byte 17.
      put16(&d[16], static_cast<std::uint32_t>(f.width));
    } else {
      d[16] = static_cast<char>(f.width);
      d[17] = static_cast<char>(f.decimals);
    }
    d += kDescriptorSize;
  }
  h[headerLength - 2] = 0x0D;
  h[headerLength - 1] = 0x00;
  return h;
}

// Walks the descriptors up to the 0D mark and rebuilds the record length from their widths, then
// holds the header's own figures against it. Every refusal sets `why`.
std::optional<Layout> parseHeader(const char* data, std::size_t size, std::string& why) {
  if (size < kHeaderSize) {
    why = "shorter than a header";
    return std::nullopt;
  }
  Layout l;
  l.version = static_cast<std::uint8_t>(data[0]);
  if (!isVersionWeRead(l.version)) {
    why = "not a dBASE III table";
    return std::nullopt;
  }
  l.count = get32(data + 4);
  l.headerLength = get16(data + 8);
  l.recordLength = get16(data + 10);
  // The least accepted is 65 bytes: fixed header, one descriptor and the 0D. The upper test keeps
  // the descriptor loop inside `data`.
  if (l.headerLength < kHeaderSize + kDescriptorSize + 1 || l.headerLength > size) {
    why = "bad header length";
    return std::nullopt;
  }
  std::size_t off = kHeaderSize;
  std::size_t recordLength = 1;
  while (off < l.headerLength && data[off] != 0x0D) {
    if (off + kDescriptorSize > l.headerLength) {
      why = "field descriptors overrun the header";
      return std::nullopt;
    }
    const char* d = data + off;
    FieldDef f;
    for (int i = 0; i < 11 && d[i] != '\0'; ++i) {
      unsigned char c = static_cast<unsigned char>(d[i]);
      if (c <= ' ' || c >= 0x7F) {
        why = "bad field name";
        return std::nullopt;
      }
      f.name += static_cast<char>(std::toupper(c));
    }
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(d[11])));
    if (f.type == 'C') {
      f.width = get16(d + 16);
    } else {
      f.width = static_cast<unsigned char>(d[16]);
      f.decimals = static_cast<unsigned char>(d[17]);
    }
    if (f.name.empty() || f.width == 0) {
      why = "bad field descriptor";
      return std::nullopt;
    }
    // Taken before the width is added: widths 10 and 8 give offsets 1 and 11 and a record length
    // of 19.
    l.offsets.push_back(static_cast<std::uint16_t>(recordLength));
    recordLength += static_cast<std::size_t>(f.width);
    if (recordLength > 65535) {
      why = "record too long";
      return std::nullopt;
    }
    l.fields.push_back(std::move(f));
    off += kDescriptorSize;
  }
  // Either the loop ran to the end of the header without meeting 0D, or 0D came before the first
  // descriptor.
  if (off >= l.headerLength || l.fields.empty()) {
    why = "no field terminator";
    return std::nullopt;
  }
  if (recordLength != l.recordLength) {
    why = "record length does not match the fields";
    return std::nullopt;
  }
  // Computed in 64 bits so that a large count cannot wrap round and pass. The end mark is not
  // required: 98 header bytes and 3 records of 19 need 155 bytes.
  if (std::uint64_t(l.headerLength) + std::uint64_t(l.count) * l.recordLength > size) {
    why = "file shorter than its records";
    return std::nullopt;
  }
  return l;
}

std::unique_ptr<DbfFile> DbfFile::open(io::FileSystem& fs, const std::string& path, io::Status& st,
                                       std::string& why) {
  std::unique_ptr<DbfFile> t(new DbfFile());
  t->path_ = path;
  t->file_ = fs.open(path, io::OpenMode::ReadWrite, st);
  if (!t->file_) return nullptr;
  // Locked before reading, so that another process honouring the lock cannot change the table
  // between the read and later writes.
  st = t->file_->lockExclusive();
  if (!st.ok()) return nullptr;
  st = t->file_->readAll(t->image_);
  if (!st.ok()) return nullptr;
  auto layout = parseHeader(t->image_.data(), t->image_.size(), why);
  if (!layout) return nullptr;
  t->layout_ = std::move(*layout);
  t->diskCount_ = t->layout_.count;
  // Bytes past the last record (the end mark, or whatever another writer
  // left) are not part of the table.
  t->image_.resize(t->layout_.headerLength +
                   std::size_t(t->layout_.count) * t->layout_.recordLength);
  return t;
}

io::Status DbfFile::create(io::FileSystem& fs, const std::string& path,
                           const std::vector<FieldDef>& fields, Date today) {
  auto header = makeHeader(fields, today, 0);
  if (!header) return io::Status::failure(EINVAL, "create");
  header->push_back(kEndMark);
  std::string tmp = io::tempNameFor(path);
  io::Status st;
  {
    // The inner scope closes the file before the rename. Until that rename succeeds, whatever
    // stood at `path` is untouched.
    auto f = fs.open(tmp, io::OpenMode::Create, st);
    if (!f) return st;
    st = f->writeAt(header->data(), header->size(), 0);
    if (st.ok()) st = f->sync();
  }
  if (st.ok()) st = fs.rename(tmp, path);
  if (!st.ok()) fs.remove(tmp);
  return st;
}

// Memory only; the file learns of the record through writeRecord. Growing the image may move it,
// so pointers obtained from record() before this call must be fetched again.
std::uint32_t DbfFile::appendBlank() {
  image_.resize(image_.size() + layout_.recordLength, kActive);
  return ++layout_.count;
}

// `recno` runs from 1 to count(). Only the last record may carry the end mark: after an earlier
// one it would overwrite the next record's deletion flag.
io::Status DbfFile::writeRecord(std::uint32_t recno) {
  const char* r = record(recno);
  if (recno == layout_.count) {
    // The last record carries the end mark with it, in one write.
    std::string bytes(r, layout_.recordLength);
    bytes.push_back(kEndMark);
    return file_->writeAt(bytes.data(), bytes.size(), offsetOf(recno));
  }
  return file_->writeAt(r, layout_.recordLength, offsetOf(recno));
}

io::Status DbfFile::writeHeader(Date today) {
  putDate(&image_[1], today);
  put32(&image_[4], layout_.count);
  // The first 8 bytes are version, date and count, so the descriptors are not rewritten.
  // diskCount_ moves only on success and otherwise keeps the last count known to be written.
  io::Status st = file_->writeAt(image_.data(), 8, 0);
  if (st.ok()) diskCount_ = layout_.count;
  return st;
}

io::Status DbfFile::finish() {
  std::uint64_t end = image_.size();
  io::Status st = file_->writeAt(&kEndMark, 1, end);
  if (st.ok()) st = file_->truncate(end + 1);
  return st;
}

void DbfFile::salvage() {
  // Uses the count on disk, not the one in memory: with a 98-byte header, 5 counted records of 19
  // bytes and a torn sixth, the cut falls at 193. The image keeps its records.
  const std::uint64_t end = layout_.headerLength + std::uint64_t(diskCount_) * layout_.recordLength;
  if (file_->truncate(end).ok()) file_->writeAt(&kEndMark, 1, end);
}

io::Status DbfFile::packInto(io::FileSystem& fs, Date today) {
  // Counted in a pass of its own because the header, with the new count, goes out ahead of the
  // records.
  std::uint32_t kept = 0;
  for (std::uint32_t i = 1; i <= layout_.count; ++i)
    kept += record(i)[0] != kDeleted;

  std::string tmp = io::tempNameFor(path_);
  io::Status st;
  auto f = fs.open(tmp, io::OpenMode::Create, st);
  if (!f) return st;
  // The lock travels with the new file through the rename.
  st = f->lockExclusive();
  // The reduced table is written in blocks straight from the image, so it
  // never needs a second copy of the table in memory; the image itself is
  // compacted only once the new file has replaced the old one.
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> block;
  block.reserve(kBlock + layout_.headerLength + layout_.recordLength + 1);
  block.insert(block.end(), image_.begin(), image_.begin() + layout_.headerLength);
  putDate(&block[1], today);
  put32(&block[4], kept);
  std::uint64_t offset = 0;
  // After a failure nothing more is written: `st` stays failed and later calls merely empty the
  // block.
  auto flush = [&] {
    if (st.ok() && !block.empty()) st = f->writeAt(block.data(), block.size(), offset);
    offset += block.size();
    block.clear();
  };
  for (std::uint32_t i = 1; i <= layout_.count && st.ok(); ++i) {
    const char* r = record(i);
    if (r[0] == kDeleted) continue;
    block.insert(block.end(), r, r + layout_.recordLength);
    if (block.size() >= kBlock) flush();
  }
  block.push_back(kEndMark);
  flush();
  // The new contents must reach the disk before the rename lets them replace the old table.
  if (st.ok()) st = f->sync();
  if (st.ok()) st = fs.rename(tmp, path_);
  if (!st.ok()) {
    // Closes the temporary file before removing it. The old file, its lock and the image are still
    // in place, so the table stays usable as it was.
    f.reset();
    fs.remove(tmp);
    return st;
  }
  // Letting go of the old file here also ends its lock; the new one has been locked since before
  // the rename.
  file_ = std::move(f);
  std::size_t to = layout_.headerLength;
  // Slides kept records down over deleted ones: with 2 and 4 of five deleted, 3 moves to slot 2
  // and 5 to slot 3. The old count bounds this loop, so layout_.count changes only afterwards.
  for (std::uint32_t i = 1; i <= layout_.count; ++i) {
    char* r = record(i);
    if (r[0] == kDeleted) continue;
    if (r != image_.data() + to) std::memmove(image_.data() + to, r, layout_.recordLength);
    to += layout_.recordLength;
  }
  image_.resize(to);
  putDate(&image_[1], today);
  put32(&image_[4], kept);
  layout_.count = kept;
  diskCount_ = kept;
  return st;
}

}  // namespace tavo3::dbf
