// dBASE III reader and writer. Reads any well-formed dBASE III table (other
// header lengths, field orders, extra fields, lower-case names, versions 03
// and 83); writes only what it was asked to and only to a file it could read.
#include "storage/dbf.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "storage/pieces.h"

namespace tavo3::dbf {

namespace {

std::uint16_t get16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}
std::uint32_t get32(const char* p) {
  return static_cast<std::uint32_t>(get16(p)) | (static_cast<std::uint32_t>(get16(p + 2)) << 16);
}
void put16(char* p, std::uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(char* p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// The records in huge pages where the system gives them on request: a walk
// in date order over a table appended out of order reads them from all over
// the image, and with small pages nearly every record costs a page walk.
// Called before the first touch, so the read faults the huge pages in.
void preferHugePages(char* image, std::size_t n) {
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(image);
  const std::uintptr_t from = (at + kHuge - 1) & ~(kHuge - 1), to = (at + n) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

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

bool isInterruptedAppend(const char* tail, std::size_t n, std::uint16_t recordLength) {
  if (n == 0 || n > std::size_t(recordLength) + 1 || tail[0] != kActive) return false;
  return n <= recordLength || tail[recordLength] == kEndMark;
}

std::int32_t dateKey(const char* t) {
  std::int32_t k = 0;
  for (int i = 0; i < 8; ++i) {
    unsigned d = static_cast<unsigned char>(t[i]) - '0';
    if (d > 9) return 0;
    k = k * 10 + static_cast<std::int32_t>(d);
  }
  return k;
}

std::optional<std::string> makeHeader(const std::vector<FieldDef>& fields, Date today,
                                      std::uint32_t count) {
  if (fields.empty()) return std::nullopt;
  std::size_t headerLength = kHeaderSize + kDescriptorSize * fields.size() + 2;
  std::size_t recordLength = 1;
  for (const auto& f : fields) {
    if (f.name.empty() || f.name.size() > 10 || f.width <= 0) return std::nullopt;
    if (f.type == 'C' ? f.width > 65535 : (f.width > 255 || f.decimals < 0 || f.decimals > 255))
      return std::nullopt;
    recordLength += static_cast<std::size_t>(f.width);
  }
  if (headerLength > 65535 || recordLength > 65535) return std::nullopt;

  std::string h(headerLength, '\0');
  h[0] = 0x03;
  putDate(&h[1], today);
  put32(&h[4], count);
  put16(&h[8], static_cast<std::uint32_t>(headerLength));
  put16(&h[10], static_cast<std::uint32_t>(recordLength));
  char* d = &h[kHeaderSize];
  for (const auto& f : fields) {
    for (std::size_t i = 0; i < f.name.size(); ++i)
      d[i] = upperAscii(f.name[i]);
    d[11] = f.type;
    if (f.type == 'C') {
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

namespace {

// The header's layout; with `withTail` also the check of what lies past the
// records (which needs the whole file's bytes, the rest only the header's).
std::optional<Layout> parseLayout(const char* data, std::size_t size, HeaderFault& fault,
                                  bool withTail) {
  if (size < kHeaderSize) {
    fault = HeaderFault::ShorterThanHeader;
    return std::nullopt;
  }
  Layout l;
  l.version = static_cast<std::uint8_t>(data[0]);
  if (!isVersionWeRead(l.version)) {
    fault = HeaderFault::NotDbase3;
    return std::nullopt;
  }
  l.count = get32(data + 4);
  l.headerLength = get16(data + 8);
  l.recordLength = get16(data + 10);
  if (l.headerLength < kHeaderSize + kDescriptorSize + 1 || l.headerLength > size) {
    fault = HeaderFault::BadHeaderLength;
    return std::nullopt;
  }
  std::size_t off = kHeaderSize;
  std::size_t recordLength = 1;
  while (off < l.headerLength && data[off] != 0x0D) {
    if (off + kDescriptorSize > l.headerLength) {
      fault = HeaderFault::DescriptorsOverrunHeader;
      return std::nullopt;
    }
    const char* d = data + off;
    FieldDef f;
    for (int i = 0; i < 11 && d[i] != '\0'; ++i) {
      unsigned char c = static_cast<unsigned char>(d[i]);
      if (c <= ' ' || c >= 0x7F) {
        fault = HeaderFault::BadFieldName;
        return std::nullopt;
      }
      f.name += upperAscii(static_cast<char>(c));
    }
    f.type = upperAscii(d[11]);
    if (f.type == 'C') {
      f.width = get16(d + 16);
    } else {
      f.width = static_cast<unsigned char>(d[16]);
      f.decimals = static_cast<unsigned char>(d[17]);
    }
    if (f.name.empty() || f.width == 0) {
      fault = HeaderFault::BadFieldDescriptor;
      return std::nullopt;
    }
    l.offsets.push_back(static_cast<std::uint16_t>(recordLength));
    recordLength += static_cast<std::size_t>(f.width);
    if (recordLength > 65535) {
      fault = HeaderFault::RecordTooLong;
      return std::nullopt;
    }
    l.fields.push_back(std::move(f));
    off += kDescriptorSize;
  }
  if (off >= l.headerLength || l.fields.empty()) {
    fault = HeaderFault::NoFieldTerminator;
    return std::nullopt;
  }
  if (recordLength != l.recordLength) {
    fault = HeaderFault::RecordLengthMismatch;
    return std::nullopt;
  }
  const std::uint64_t body =
      std::uint64_t(l.headerLength) + std::uint64_t(l.count) * l.recordLength;
  if (body > size) {
    fault = HeaderFault::ShorterThanRecords;
    return std::nullopt;
  }
  if (!withTail) return l;
  // Past the records only the end mark, or what an interrupted append of
  // this program leaves: one record or the start of one, as written
  // together with its end mark before the count was raised.
  if (size > body && !(size == body + 1 && data[body] == kEndMark) &&
      !isInterruptedAppend(data + body, size - body, l.recordLength)) {
    fault = HeaderFault::LongerThanRecords;
    return std::nullopt;
  }
  return l;
}

}  // namespace

std::optional<Layout> parseHeader(const char* data, std::size_t size, HeaderFault& fault) {
  return parseLayout(data, size, fault, true);
}

const char* faultText(HeaderFault fault) {
  switch (fault) {
    case HeaderFault::ShorterThanHeader:
      return "shorter than a header";
    case HeaderFault::NotDbase3:
      return "not a dBASE III table";
    case HeaderFault::BadHeaderLength:
      return "bad header length";
    case HeaderFault::DescriptorsOverrunHeader:
      return "field descriptors overrun the header";
    case HeaderFault::BadFieldName:
      return "bad field name";
    case HeaderFault::BadFieldDescriptor:
      return "bad field descriptor";
    case HeaderFault::RecordTooLong:
      return "record too long";
    case HeaderFault::NoFieldTerminator:
      return "no field terminator";
    case HeaderFault::RecordLengthMismatch:
      return "record length does not match the fields";
    case HeaderFault::ShorterThanRecords:
      return "file shorter than its records";
    case HeaderFault::LongerThanRecords:
      return "file longer than its records";
  }
  return "bad header";
}

std::optional<Layout> parseHeader(const char* data, std::size_t size, std::string& why) {
  HeaderFault fault{};
  auto layout = parseHeader(data, size, fault);
  if (!layout) why = faultText(fault);
  return layout;
}

io::Status DbfFile::readVisiting(RecordVisitor& visitor, std::size_t& size,
                                 std::optional<Layout>& visited) {
  const std::uint64_t n = file_->size();
  // Not zero-filled first: fresh pages are faulted in once, by the read.
  image_.reset(new char[n > 0 ? n : 1]);
  preferHugePages(image_.get(), n);
  // The header first (it is at most 64 KB), then the records in pieces at
  // once, each piece handing its records to the visitor a few hundred KB at
  // a time, while they are still in the core's cache.
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(n, 1 << 16));
  std::size_t got = 0;
  io::Status st = file_->readAt(image_.get(), head, 0, got);
  size = got;
  if (!st.ok() || got < head) return st;
  HeaderFault fault{};
  auto layout = parseLayout(image_.get(), n, fault, false);
  if (!layout || head == n) {
    // Not a table this visitor can go by, or all of it read already: the
    // rest as it comes; the whole file's check at open judges it.
    got = 0;
    if (head < n) st = file_->readAt(image_.get() + head, n - head, head, got);
    size = st.ok() ? head + got : 0;
    if (layout && st.ok()) {
      layout_ = *layout;
      baseCount_ = layout_.count;
      visitor.begin(*this);
      visitor.visit(*this, 1, layout_.count + 1);
      visited = std::move(layout);
    }
    return st;
  }
  layout_ = *layout;
  baseCount_ = layout_.count;
  visitor.begin(*this);
  const std::size_t length = layout_.recordLength, count = layout_.count;
  const std::size_t step = std::max<std::size_t>(1, (std::size_t(256) << 10) / length);
  constexpr std::size_t kMinRecords = 1 << 17;
  std::vector<io::Status> status(pieceCount(count, kMinRecords));
  std::vector<char> whole(status.size(), 1);
  forEachPiece(count, kMinRecords, [&](std::size_t i, std::size_t b, std::size_t e) {
    for (std::size_t r = b; r < e; r += step) {
      const std::size_t to = std::min(e, r + step), bytes = (to - r) * length;
      std::size_t read = 0;
      status[i] = file_->readAt(record(static_cast<std::uint32_t>(r + 1)), bytes,
                                offsetOf(static_cast<std::uint32_t>(r + 1)), read);
      if (!status[i].ok() || read < bytes) {
        whole[i] = 0;
        return;
      }
      visitor.visit(*this, static_cast<std::uint32_t>(r + 1), static_cast<std::uint32_t>(to + 1));
    }
  });
  for (const io::Status& s : status)
    if (!s.ok()) {
      size = 0;
      return s;
    }
  const std::uint64_t body = offsetOf(static_cast<std::uint32_t>(count + 1));
  if (std::find(whole.begin(), whole.end(), 0) != whole.end()) {
    // The file shrank while it was read: what is there, read again whole.
    visited.reset();
    return io::readWhole(*file_, image_, size);
  }
  got = 0;
  if (n > body) st = file_->readAt(image_.get() + body, n - body, body, got);
  if (!st.ok()) {
    size = 0;
    return st;
  }
  size = body + got;
  visited = std::move(layout);
  return st;
}

std::unique_ptr<DbfFile> DbfFile::open(io::FileSystem& fs, const std::string& path, io::Status& st,
                                       std::string& why, RecordVisitor* visitor) {
  std::unique_ptr<DbfFile> t(new DbfFile());
  t->path_ = path;
  t->file_ = fs.open(path, io::OpenMode::ReadWrite, st);
  if (!t->file_) return nullptr;
  st = t->file_->lockExclusive();
  if (!st.ok()) return nullptr;
  std::size_t size = 0;
  std::optional<Layout> visited;
  st = visitor ? t->readVisiting(*visitor, size, visited)
               : io::readWhole(*t->file_, t->image_, size);
  if (!st.ok()) return nullptr;
  auto layout = parseHeader(t->image_.get(), size, why);
  if (!layout) return nullptr;
  // The visitor saw every record only if the header it went by is the one
  // the whole file has (another program may have written meanwhile).
  t->visitedAll_ =
      visited && visited->count == layout->count && visited->headerLength == layout->headerLength &&
      visited->recordLength == layout->recordLength && visited->offsets == layout->offsets;
  t->layout_ = std::move(*layout);
  t->diskCount_ = t->baseCount_ = t->layout_.count;
  t->perChunk_ = std::max<std::uint32_t>(1, kChunkBytes / t->layout_.recordLength);
  t->diskSize_ = size;
  // Past the last record: nothing, the end mark, or an interrupted append.
  const std::size_t body = t->offsetOf(t->layout_.count + 1);
  if (size > body + 1 || (size == body + 1 && t->image_[body] != kEndMark))
    t->uncounted_ = size - body;
  return t;
}

io::Status DbfFile::dropInterruptedAppend() {
  if (uncounted_ == 0) return io::Status::success();
  io::Status st = finish();
  if (st.ok()) st = file_->sync();
  if (st.ok()) uncounted_ = 0;
  return st;
}

io::Status DbfFile::create(io::FileSystem& fs, const std::string& path,
                           const std::vector<FieldDef>& fields, Date today) {
  auto header = makeHeader(fields, today, 0);
  if (!header) return io::Status::failure(EINVAL, "create");
  header->push_back(kEndMark);
  return io::replaceFile(fs, path,
                         [&](io::File& f) { return f.writeAt(header->data(), header->size(), 0); });
}

char* DbfFile::appended(std::uint32_t recno) const {
  const std::uint32_t i = recno - baseCount_ - 1;
  return chunks_[i / perChunk_].get() + std::size_t(i % perChunk_) * layout_.recordLength;
}

std::uint32_t DbfFile::appendBlank() {
  // Appended records go to chunks of their own, so growing the table never
  // moves (or briefly doubles) the records read at open.
  const std::uint32_t i = layout_.count - baseCount_;
  if (i % perChunk_ == 0)
    chunks_.push_back(std::make_unique<char[]>(std::size_t(perChunk_) * layout_.recordLength));
  ++layout_.count;
  std::memset(record(layout_.count), kActive, layout_.recordLength);
  return layout_.count;
}

io::Status DbfFile::write(const void* data, std::size_t n, std::uint64_t offset) {
  io::Status st = file_->writeAt(data, n, offset);
  // Even a failed write may have grown the file.
  diskSize_ = std::max(diskSize_, std::min<std::uint64_t>(offset + n, file_->size()));
  return st;
}

bool DbfFile::stillTheFile(io::FileSystem& fs) {
  io::FileId named;
  return fs.idOf(path_, named) && named == file_->id() && file_->size() == diskSize_;
}

io::Status DbfFile::writeRecord(std::uint32_t recno) {
  const char* r = record(recno);
  if (recno == layout_.count) {
    // The last record carries the end mark with it, in one write.
    std::string bytes(r, layout_.recordLength);
    bytes.push_back(kEndMark);
    return write(bytes.data(), bytes.size(), offsetOf(recno));
  }
  return write(r, layout_.recordLength, offsetOf(recno));
}

io::Status DbfFile::writeHeader(Date today) {
  putDate(&image_[1], today);
  put32(&image_[4], layout_.count);
  io::Status st = write(image_.get(), 8, 0);
  if (st.ok()) diskCount_ = layout_.count;
  return st;
}

io::Status DbfFile::finish() {
  const std::uint64_t end = offsetOf(layout_.count + 1);
  io::Status st = write(&kEndMark, 1, end);
  if (st.ok()) st = file_->truncate(end + 1);
  if (st.ok()) diskSize_ = end + 1;
  return st;
}

void DbfFile::salvage() {
  const std::uint64_t end = offsetOf(diskCount_ + 1);
  if (file_->truncate(end).ok()) file_->writeAt(&kEndMark, 1, end);
}

io::Status DbfFile::writeTo(io::File& f, Date today, bool dropDeleted, std::uint32_t& written,
                            std::uint64_t& size) const {
  written = 0;
  for (std::uint32_t i = 1; i <= layout_.count; ++i)
    written += !(dropDeleted && record(i)[0] == kDeleted);
  // Written in blocks straight from the records, so the table never needs a
  // second copy of itself in memory.
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> block;
  block.reserve(kBlock + layout_.headerLength + layout_.recordLength + 1);
  block.insert(block.end(), image_.get(), image_.get() + layout_.headerLength);
  putDate(&block[1], today);
  put32(&block[4], written);
  io::Status st;
  size = 0;
  auto flush = [&] {
    if (st.ok() && !block.empty()) st = f.writeAt(block.data(), block.size(), size);
    size += block.size();
    block.clear();
  };
  for (std::uint32_t i = 1; i <= layout_.count && st.ok(); ++i) {
    const char* r = record(i);
    if (dropDeleted && r[0] == kDeleted) continue;
    block.insert(block.end(), r, r + layout_.recordLength);
    if (block.size() >= kBlock) flush();
  }
  block.push_back(kEndMark);
  flush();
  return st;
}

io::Status DbfFile::packInto(io::FileSystem& fs, Date today) {
  std::uint32_t kept = 0;
  std::uint64_t size = 0;
  std::unique_ptr<io::File> packed;
  io::Status st = io::replaceFile(
      fs, path_,
      [&](io::File& f) {
        // The lock travels with the new file through the rename.
        io::Status locked = f.lockExclusive();
        return locked.ok() ? writeTo(f, today, true, kept, size) : locked;
      },
      &packed);
  if (!st.ok()) return st;
  file_ = std::move(packed);
  diskSize_ = size;
  uncounted_ = 0;
  // Only now, with the new file in place, the records are moved together
  // (so a failed write leaves memory and the old file as they were). Each
  // kept record moves to a lower or the same number.
  std::uint32_t to = 0;
  for (std::uint32_t i = 1; i <= layout_.count; ++i) {
    const char* r = record(i);
    if (r[0] == kDeleted) continue;
    char* dst = record(++to);
    if (dst != r) std::memcpy(dst, r, layout_.recordLength);
  }
  if (kept <= baseCount_) {
    baseCount_ = kept;
    chunks_.clear();  // the image keeps its length; records past `kept` are unused
  } else {
    chunks_.resize((kept - baseCount_ + perChunk_ - 1) / perChunk_);
  }
  putDate(&image_[1], today);
  put32(&image_[4], kept);
  layout_.count = kept;
  diskCount_ = kept;
  return st;
}

io::Status DbfFile::saveCopy(io::FileSystem& fs, const std::string& name, Date today) const {
  io::Status st;
  auto f = fs.open(name, io::OpenMode::CreateNew, st);
  if (!f) return st;
  std::uint32_t written = 0;
  std::uint64_t size = 0;
  st = writeTo(*f, today, false, written, size);
  if (st.ok()) st = f->sync();
  if (st.ok()) st = fs.syncDirectory(name);
  return st;
}

io::Status DbfFile::saveAsFound(io::FileSystem& fs, const std::string& name) const {
  io::Status st;
  auto f = fs.open(name, io::OpenMode::CreateNew, st);
  if (!f) return st;
  const bool whole = uncounted_ >= layout_.recordLength;
  std::string head(image_.get(), kHeaderSize);
  if (whole) put32(&head[4], layout_.count + 1);
  st = f->writeAt(head.data(), head.size(), 0);
  if (st.ok()) st = f->writeAt(image_.get() + kHeaderSize, diskSize_ - kHeaderSize, kHeaderSize);
  // A whole record written without its end mark gets one, so the copy is a
  // table like any other.
  if (st.ok() && uncounted_ == layout_.recordLength) st = f->writeAt(&kEndMark, 1, diskSize_);
  if (st.ok()) st = f->sync();
  if (st.ok()) st = fs.syncDirectory(name);
  return st;
}

}  // namespace tavo3::dbf
