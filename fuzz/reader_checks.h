// The checks behind the fuzz targets and their regression test. Each takes
// the bytes of one file (EA.DBF, EADAT.NTX or DAT.MEM), runs them through
// the program's own reading paths on a file seam, and answers the first
// inconsistency found; an empty answer means the file was either refused
// cleanly or read consistently, and that no reader changed it.
//
// What counts as consistent is what the program relies on: the layout a
// header parse answers fits the bytes, every record a walk shows is active
// and read where the descriptors put it, the date order ascends, an index
// is taken exactly when it fits the table, and a memory-variable file reads
// back the same after writing what was read. Header-only, so the regression
// test (plain CMake glob) and the fuzz build share one copy.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/handlers.h"
#include "base/number.h"
#include "books/system_data.h"
#include "storage/dbf.h"
#include "storage/file_io.h"
#include "storage/index.h"
#include "storage/memfile.h"
#include "storage/table.h"

namespace tavo3::fuzzcheck {

// --- Seams --------------------------------------------------------------

// Files as byte vectors. An open file keeps its bytes across a rename, as an
// open descriptor keeps its inode.
class MemoryFileSystem : public io::FileSystem {
 public:
  std::unique_ptr<io::File> open(const std::string& path, io::OpenMode mode,
                                 io::Status& st) override {
    auto it = files_.find(path);
    if (mode == io::OpenMode::CreateNew && it != files_.end()) {
      st = io::Status::failure(EEXIST, "open");
      return nullptr;
    }
    if (mode == io::OpenMode::Create || mode == io::OpenMode::CreateNew) {
      if (it == files_.end())
        it = files_.emplace(path, std::make_shared<std::vector<char>>()).first;
      else
        it->second->clear();
    } else if (it == files_.end()) {
      st = io::Status::failure(ENOENT, "open");
      return nullptr;
    }
    st = io::Status::success();
    return std::make_unique<MemoryFile>(it->second);
  }
  io::Status rename(const std::string& from, const std::string& to) override {
    auto it = files_.find(from);
    if (it == files_.end()) return io::Status::failure(ENOENT, "rename");
    auto data = it->second;
    files_.erase(it);
    files_[to] = std::move(data);
    return io::Status::success();
  }
  io::Status remove(const std::string& path) override {
    if (files_.erase(path) == 0) return io::Status::failure(ENOENT, "erase");
    return io::Status::success();
  }
  bool exists(const std::string& path) override { return files_.count(path) != 0; }
  bool idOf(const std::string& path, io::FileId& out) override {
    auto it = files_.find(path);
    if (it == files_.end()) return false;
    out = idOfData(*it->second);
    return true;
  }
  std::string resolve(const std::string& path) override { return path; }
  std::unique_ptr<io::File> createTemporary(const std::string& target, std::string& name,
                                            io::Status& st) override {
    std::string digits = std::to_string(++temporaries_);
    name = target + ".tavo3-" + std::string(12 - digits.size(), '0') + digits + ".tmp";
    return open(name, io::OpenMode::CreateNew, st);
  }
  void removeStaleTemporaries(const std::string& dir, std::uint64_t maxSize) override {
    for (auto it = files_.begin(); it != files_.end();) {
      const std::size_t slash = it->first.rfind('/');
      const std::string in = slash == std::string::npos ? "." : it->first.substr(0, slash);
      const std::string base = slash == std::string::npos ? it->first : it->first.substr(slash + 1);
      if (in == dir && io::isTemporaryName(base) && it->second->size() <= maxSize)
        it = files_.erase(it);
      else
        ++it;
    }
  }

 private:
  // The address of a file's bytes stands for its inode.
  static io::FileId idOfData(const std::vector<char>& data) {
    return {1, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&data))};
  }

  class MemoryFile : public io::File {
   public:
    explicit MemoryFile(std::shared_ptr<std::vector<char>> data) : data_(std::move(data)) {}
    std::uint64_t size() override { return data_->size(); }
    io::FileId id() override { return idOfData(*data_); }
    io::Status readAll(std::vector<char>& out) override {
      out = *data_;
      return io::Status::success();
    }
    io::Status readAt(void* p, std::size_t n, std::uint64_t offset, std::size_t& got) override {
      got = offset < data_->size() ? std::min<std::size_t>(n, data_->size() - offset) : 0;
      if (got > 0) std::memcpy(p, data_->data() + offset, got);
      return io::Status::success();
    }
    io::Status writeAt(const void* p, std::size_t n, std::uint64_t offset) override {
      if (offset + n > data_->size()) data_->resize(offset + n, '\0');
      if (n > 0) std::memcpy(data_->data() + offset, p, n);
      return io::Status::success();
    }
    io::Status truncate(std::uint64_t n) override {
      data_->resize(n, '\0');
      return io::Status::success();
    }
    io::Status sync() override { return io::Status::success(); }
    io::Status lockExclusive() override { return io::Status::success(); }

   private:
    std::shared_ptr<std::vector<char>> data_;
  };

  std::map<std::string, std::shared_ptr<std::vector<char>>> files_;
  unsigned long temporaries_ = 0;
};

// Open errors are passed over (as the program does); everything else ends
// the run, as the program's handlers would.
class RecordingHandlers : public ErrorHandlers {
 public:
  int openErrors = 0;
  int dbErrors = 0;

  void undefError(const Where&, std::string_view info, std::string_view name) override {
    end("undef", std::string(info) + " " + std::string(name));
  }
  void miscError(const Where&, std::string_view info) override { end("misc", info); }
  bool openError(const Where&, std::string_view, std::string_view) override {
    ++openErrors;
    return false;
  }
  void dbError(const Where&, std::string_view) override { ++dbErrors; }
  bool printError(const Where&) override { throw std::logic_error("a reader printed"); }

 private:
  [[noreturn]] static void end(const char* kind, std::string_view info) {
    throw ProgramEnd{1, std::string(kind) + ": " + std::string(info)};
  }
};

// The context a table or a system-data load needs: no screen, so a reader
// cannot wait for a key.
struct Context {
  RecordingHandlers handlers;
  Where where;
  Date today() const { return *Date::fromYmd(2026, 1, 5); }
  Environment environment() {
    return Environment{[this]() -> ErrorHandlers& { return handlers; },
                       [this]() -> const Where& { return where; }, [this] { return today(); }};
  }
};

// --- Helpers --------------------------------------------------------------

// The words a table failure would end the program with.
inline std::string failureWords(const Failure& f) {
  return f.name.empty() ? f.info : f.info + " " + f.name;
}

// Collects the first problem; later ones add nothing but noise.
class Problems {
 public:
  void add(const std::string& what) {
    if (first_.empty()) first_ = what;
  }
  bool any() const { return !first_.empty(); }
  const std::string& first() const { return first_; }

 private:
  std::string first_;
};

inline std::string joinPath(const std::string& dir, const char* name) {
  return dir.empty() ? std::string(name) : dir + "/" + name;
}

// Writes and reads whole files through the seam itself, so the checks run the
// same on memory and on disk.
inline bool putFile(io::FileSystem& fs, const std::string& path, std::string_view bytes) {
  io::Status st;
  auto f = fs.open(path, io::OpenMode::Create, st);
  return f && f->writeAt(bytes.data(), bytes.size(), 0).ok();
}

inline std::optional<std::string> getFile(io::FileSystem& fs, const std::string& path) {
  if (!fs.exists(path)) return std::nullopt;
  io::Status st;
  auto f = fs.open(path, io::OpenMode::Read, st);
  std::vector<char> raw;
  if (!f || !f->readAll(raw).ok()) return std::nullopt;
  return std::string(raw.begin(), raw.end());
}

inline void removeIfThere(io::FileSystem& fs, const std::string& path) {
  if (fs.exists(path)) fs.remove(path);
}

inline std::uint32_t le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

inline std::uint16_t le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

// --- EA.DBF ---------------------------------------------------------------

// What parseHeader answered must describe these bytes: the descriptors in a
// row after the 32-byte header, records that lie inside the file.
inline void checkLayout(const dbf::Layout& l, std::string_view bytes, Problems& p) {
  if (l.version != static_cast<std::uint8_t>(bytes[0])) p.add("layout: version byte differs");
  if (l.count != le32(bytes.data() + 4)) p.add("layout: record count differs from the header");
  if (l.headerLength != le16(bytes.data() + 8)) p.add("layout: header length differs");
  if (l.recordLength != le16(bytes.data() + 10)) p.add("layout: record length differs");
  if (l.fields.empty() || l.fields.size() != l.offsets.size())
    p.add("layout: fields and offsets do not pair");
  if (dbf::kHeaderSize + dbf::kDescriptorSize * l.fields.size() + 1 > l.headerLength)
    p.add("layout: descriptors do not fit the header length");
  std::size_t at = 1;
  for (std::size_t i = 0; i < l.fields.size() && i < l.offsets.size(); ++i) {
    const FieldDef& f = l.fields[i];
    if (l.offsets[i] != at) p.add("layout: field " + f.name + " at a wrong offset");
    if (f.width <= 0) p.add("layout: field " + f.name + " without width");
    if (f.name.empty() || f.name.size() > 11) p.add("layout: bad field name length");
    at += static_cast<std::size_t>(std::max(f.width, 0));
  }
  if (at != l.recordLength) p.add("layout: record length is not 1 + the widths");
  if (std::uint64_t(l.headerLength) + std::uint64_t(l.count) * l.recordLength > bytes.size())
    p.add("layout: records beyond the end of the file");
}

// The key the index must order a record by: DATUM's first eight bytes.
inline std::int32_t recordKey(const dbf::Layout& l, const char* record) {
  for (std::size_t i = 0; i < l.fields.size(); ++i)
    if (l.fields[i].name == "DATUM")
      return l.fields[i].width < 8 ? 0 : dbf::dateKey(record + l.offsets[i]);
  return 0;
}

inline int datumField(const dbf::Layout& l) {
  for (std::size_t i = 0; i < l.fields.size(); ++i)
    if (l.fields[i].name == "DATUM") return static_cast<int>(i);
  return -1;
}

// Every visible record once, in the table's order: active records only,
// fields as the bytes hold them. Answers the record numbers in walk order.
inline std::vector<std::uint32_t> walk(Table& t, const dbf::Layout& l, std::string_view bytes,
                                       Problems& p) {
  std::vector<std::uint32_t> seen;
  const auto ended = [&](const Failure& f) {
    if (!f.ok()) p.add("walk: reading ended the program (" + failureWords(f) + ")");
    return !f.ok();
  };
  if (ended(t.goTop())) return seen;
  while (!t.eof()) {
    std::uint32_t rn = t.recno();
    if (rn == 0 || rn > l.count) {
      p.add("walk: record number " + std::to_string(rn) + " out of range");
      break;
    }
    if (seen.size() >= l.count) {
      p.add("walk: more visible records than records");
      break;
    }
    seen.push_back(rn);
    const char* rec = bytes.data() + l.headerLength + std::size_t(rn - 1) * l.recordLength;
    if (rec[0] == dbf::kDeleted) p.add("walk: a record marked for deletion is visible");
    for (std::size_t f = 0; f < l.fields.size(); ++f) {
      const FieldDef& def = l.fields[f];
      std::string_view raw(rec + l.offsets[f], static_cast<std::size_t>(def.width));
      const int fi = static_cast<int>(f);
      if (def.type == 'N' || def.type == 'F') {
        const Result<Number> n = t.numberAt(fi);
        if (ended(n.failure())) return seen;
        if (n->width() != def.width || n->decimals() != def.decimals)
          p.add("walk: number of field " + def.name + " lost its width");
        if (n->display().size() != static_cast<std::size_t>(def.width))
          p.add("walk: field " + def.name + " does not show in its width");
      } else if (def.type == 'D') {
        const Result<Date> d = t.dateAt(fi);
        if (ended(d.failure())) return seen;
        // A date that reads as one must be what the field holds.
        if (!d->empty() && (raw.size() < 8 || d->stored() != raw.substr(0, 8)))
          p.add("walk: date of field " + def.name + " read as another day");
      }
      const Result<std::string> text = t.textAt(fi);
      if (ended(text.failure())) return seen;
      if (*text != raw) p.add("walk: field " + def.name + " read from the wrong bytes");
    }
    if (ended(t.skip(1))) return seen;
  }
  std::size_t active = 0;
  for (std::uint32_t r = 1; r <= l.count; ++r)
    active += bytes[l.headerLength + std::size_t(r - 1) * l.recordLength] != dbf::kDeleted;
  if (!p.any() && seen.size() != active) p.add("walk: not every active record was shown");
  return seen;
}

// What opening the table leaves of a file whose header parses: the same
// bytes, except that the start of a record an interrupted append left past
// the counted ones is dropped and the end mark put back.
inline std::string afterOpen(std::string_view bytes, const dbf::Layout& l) {
  const std::size_t body = l.headerLength + std::size_t(l.count) * l.recordLength;
  if (bytes.size() > body && !(bytes.size() == body + 1 && bytes[body] == dbf::kEndMark))
    return std::string(bytes.substr(0, body)) + dbf::kEndMark;
  return std::string(bytes);
}

// Opens the table, reads every record in record order and in date order,
// closes it; the file must stay as it was (but for afterOpen).
inline void readThroughTable(std::string_view bytes, const dbf::Layout& l, io::FileSystem& fs,
                             const std::string& dir, Problems& p) {
  const std::string path = joinPath(dir, "EA.DBF");
  const std::string ntx = joinPath(dir, "EADAT.NTX");
  removeIfThere(fs, ntx);
  if (!putFile(fs, path, bytes)) return p.add("setup: cannot write EA.DBF");
  Context ctx;
  {
    Table t([&ctx] { return ctx.today(); }, fs);
    if (!t.open(path).ok()) return p.add("table: refused a file whose header parses");
    if (t.recCount() != l.count) p.add("table: record count differs");
    std::vector<std::uint32_t> natural = walk(t, l, bytes, p);
    if (!std::is_sorted(natural.begin(), natural.end()))
      p.add("table: record order does not ascend");
    if (datumField(l) >= 0) {
      // None there: built now.
      if (const Failure f = t.setIndex(ntx); !f.ok())
        p.add("table: reading ended the program (" + failureWords(f) + ")");
      std::vector<std::uint32_t> dated = walk(t, l, bytes, p);
      for (std::size_t i = 1; i < dated.size(); ++i) {
        const char* a =
            bytes.data() + l.headerLength + std::size_t(dated[i - 1] - 1) * l.recordLength;
        const char* b = bytes.data() + l.headerLength + std::size_t(dated[i] - 1) * l.recordLength;
        std::int32_t ka = recordKey(l, a), kb = recordKey(l, b);
        if (ka > kb || (ka == kb && dated[i - 1] > dated[i])) {
          p.add("table: a rebuilt index is out of date order");
          break;
        }
      }
    }
    if (const Failure f = t.close(); !f.ok())
      p.add("table: reading ended the program (" + failureWords(f) + ")");
  }
  if (getFile(fs, path) != afterOpen(bytes, l)) p.add("table: reading changed EA.DBF");
  if (datumField(l) >= 0 && !p.any()) {
    std::vector<std::int32_t> keys(l.count);
    for (std::uint32_t r = 1; r <= l.count; ++r)
      keys[r - 1] =
          recordKey(l, bytes.data() + l.headerLength + std::size_t(r - 1) * l.recordLength);
    DateIndex again;
    if (!again.load(fs, ntx, keys, l.recordLength))
      p.add("table: the index it built does not load again");
  }
}

// A booking appended to a copy: the other writer's layout and records stay,
// the new record and the end mark follow them, and the result opens again.
inline void appendToCopy(std::string_view bytes, const dbf::Layout& l, io::FileSystem& fs,
                         const std::string& dir, Problems& p) {
  const std::string path = joinPath(dir, "COPY.DBF");
  if (!putFile(fs, path, bytes)) return p.add("setup: cannot write COPY.DBF");
  const int datum = datumField(l);
  const bool storeDate = datum >= 0 && l.fields[datum].type == 'D';
  Context ctx;
  {
    Table t([&ctx] { return ctx.today(); }, fs);
    if (!t.open(path).ok()) return p.add("append: refused a file whose header parses");
    Failure f = t.appendBlank();
    if (f.ok() && storeDate) f = t.store("DATUM", ctx.today());
    if (f.ok()) f = t.close();
    if (!f.ok()) return p.add("append: ended the program (" + failureWords(f) + ")");
  }
  std::optional<std::string> now = getFile(fs, path);
  if (!now) return p.add("append: the copy is gone");
  const std::uint64_t body =
      std::uint64_t(l.headerLength) + std::uint64_t(l.count) * l.recordLength;
  if (now->size() != body + l.recordLength + 1) return p.add("append: wrong file size");
  if (now->back() != dbf::kEndMark) p.add("append: no end mark after the new record");
  if (le32(now->data() + 4) != l.count + 1) p.add("append: header count not raised");
  if ((*now)[0] != bytes[0] ||
      now->compare(8, l.headerLength - 8, bytes, 8, l.headerLength - 8) != 0)
    p.add("append: the header beyond date and count changed");
  if (now->compare(l.headerLength, body - l.headerLength, bytes, l.headerLength,
                   body - l.headerLength) != 0)
    p.add("append: the old records changed");
  std::string expected(l.recordLength, ' ');
  if (storeDate) {
    std::string d = ctx.today().stored();
    d.resize(static_cast<std::size_t>(l.fields[datum].width), ' ');
    expected.replace(l.offsets[datum], d.size(), d);
  }
  if (now->compare(body, l.recordLength, expected) != 0) p.add("append: new record not as stored");
  std::string why;
  auto again = dbf::parseHeader(now->data(), now->size(), why);
  if (!again || again->count != l.count + 1) p.add("append: the result does not parse again");
}

inline std::string checkDbf(std::string_view bytes, io::FileSystem& fs, const std::string& dir) {
  Problems p;
  std::string why;
  auto layout = dbf::parseHeader(bytes.data(), bytes.size(), why);
  if (layout)
    checkLayout(*layout, bytes, p);
  else if (why.empty())
    p.add("parseHeader refused without a reason");
  if (p.any()) return p.first();

  // The file-level open agrees with the parse and reads the same records.
  const std::string path = joinPath(dir, "EA.DBF");
  if (!putFile(fs, path, bytes)) return "setup: cannot write EA.DBF";
  {
    io::Status st;
    std::string why2;
    auto f = dbf::DbfFile::open(fs, path, st, why2);
    if (bool(f) != bool(layout)) {
      p.add("DbfFile::open and parseHeader disagree");
    } else if (f) {
      const dbf::Layout& l = f->layout();
      if (l.count != layout->count || l.headerLength != layout->headerLength ||
          l.fields.size() != layout->fields.size())
        p.add("DbfFile::open answers another layout");
      for (std::uint32_t r = 1; r <= l.count && !p.any(); ++r)
        if (std::memcmp(f->record(r),
                        bytes.data() + l.headerLength + std::size_t(r - 1) * l.recordLength,
                        l.recordLength) != 0)
          p.add("DbfFile::open holds other record bytes");
    }
  }
  if (getFile(fs, path) != std::string(bytes)) p.add("DbfFile::open changed the file");
  if (p.any()) return p.first();

  if (!layout) {
    // Refused: the table answers an open error and stays closed.
    Context ctx;
    {
      Table t([&ctx] { return ctx.today(); }, fs);
      const Failure f = t.open(path);
      if (f.ok() || t.isOpen()) p.add("table: opened a file the header parse refused");
      if (f.kind != Failure::Kind::Unopened)
        p.add("table: refusal not answered as an open error (" + failureWords(f) + ")");
    }
    if (getFile(fs, path) != std::string(bytes)) p.add("table: a refused file was changed");
    return p.first();
  }

  readThroughTable(bytes, *layout, fs, dir, p);
  if (!p.any()) appendToCopy(bytes, *layout, fs, dir, p);
  return p.first();
}

// --- EADAT.NTX ------------------------------------------------------------

// The small table every index input is tried against: dates out of order,
// equal dates, a blank date, a deleted record, an impossible date of digits
// and a date that is not digits at all.
struct IndexTable {
  struct Row {
    const char* datum;
    bool deleted;
  };
  static constexpr Row kRows[] = {
      {"20260105", false}, {"20251231", false}, {"        ", false}, {"20260105", true},
      {"20260105", false}, {"19991231", false}, {"20261399", false}, {"2026AB01", false},
  };
  static constexpr std::uint32_t kCount = sizeof kRows / sizeof kRows[0];
  static constexpr std::uint32_t kRecordLength = 67;

  static std::string bytes() {
    static const std::vector<FieldDef> fields{
        {"DATUM", 'D', 8, 0},  {"QUELLE", 'N', 1, 0}, {"TEXT", 'C', 20, 0}, {"BRUTTO", 'N', 12, 2},
        {"NETTO", 'N', 12, 2}, {"BMWST", 'N', 12, 2}, {"MWST", 'N', 1, 0},
    };
    std::string out = *dbf::makeHeader(fields, *Date::fromYmd(2026, 1, 5), kCount);
    std::uint32_t n = 0;
    for (const Row& r : kRows) {
      std::string rec(kRecordLength, ' ');
      rec[0] = r.deleted ? dbf::kDeleted : dbf::kActive;
      rec.replace(1, 8, r.datum);
      rec[9] = static_cast<char>('1' + n % 8);
      std::string text = "BUCHUNG " + std::to_string(++n);
      rec.replace(10, text.size(), text);
      rec.replace(30, 12, "      114.00");
      rec.replace(42, 12, "      100.00");
      rec.replace(54, 12, "       14.00");
      rec[66] = '3';
      out += rec;
    }
    out.push_back(dbf::kEndMark);
    return out;
  }
  static std::vector<std::int32_t> keys() {
    std::vector<std::int32_t> k;
    for (const Row& r : kRows)
      k.push_back(dbf::dateKey(r.datum));
    return k;
  }
};

// The documented checksum of the entry bytes.
inline std::uint64_t indexChecksum(const unsigned char* b, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w = 0;
    for (int k = 7; k >= 0; --k)
      w = (w << 8) | b[i + static_cast<std::size_t>(k)];
    h ^= w;
    h *= 0x100000001b3ULL;
    h ^= h >> 29;
  }
  for (; i < n; ++i) {
    h ^= b[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The documented rule for an index file that fits the table; answers the
// entries it holds when it does.
inline std::optional<std::vector<IndexEntry>> indexThatFits(std::string_view f,
                                                            const std::vector<std::int32_t>& keys,
                                                            std::uint32_t recordLength) {
  const std::size_t n = keys.size();
  if (f.size() != 32 + 8 * n) return std::nullopt;
  if (f.substr(0, 8) != "T3DATNTX" || le32(f.data() + 8) != 1 || le32(f.data() + 12) != n ||
      le32(f.data() + 16) != recordLength)
    return std::nullopt;
  std::uint64_t stored = le32(f.data() + 24) | (std::uint64_t(le32(f.data() + 28)) << 32);
  if (stored != indexChecksum(reinterpret_cast<const unsigned char*>(f.data()) + 32, 8 * n))
    return std::nullopt;
  std::vector<IndexEntry> out;
  std::vector<bool> seen(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    auto key = static_cast<std::int32_t>(le32(f.data() + 32 + 8 * i));
    std::uint32_t rec = le32(f.data() + 36 + 8 * i);
    if (rec == 0 || rec > n || seen[rec]) return std::nullopt;
    seen[rec] = true;
    if (key != keys[rec - 1] || (!out.empty() && key < out.back().key)) return std::nullopt;
    out.push_back({key, rec});
  }
  return out;
}

template <class A, class B>
bool sameEntries(const A& a, const B& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const IndexEntry& x, const IndexEntry& y) {
                      return x.key == y.key && x.recno == y.recno;
                    });
}

inline void checkOneIndex(std::string_view ntxBytes, io::FileSystem& fs, const std::string& dir,
                          const char* variant, Problems& p) {
  const std::string tableBytes = IndexTable::bytes();
  const std::vector<std::int32_t> keys = IndexTable::keys();
  const std::string ntx = joinPath(dir, "EADAT.NTX");
  const std::string dbfPath = joinPath(dir, "EA.DBF");
  const std::string v = std::string(variant) + ": ";
  auto fits = indexThatFits(ntxBytes, keys, IndexTable::kRecordLength);

  // The reader alone: takes the file exactly when it fits, else leaves
  // record order (what it had, when the file's header already did not fit);
  // never touches the file.
  if (!putFile(fs, ntx, ntxBytes)) return p.add("setup: cannot write EADAT.NTX");
  DateIndex idx;
  idx.rebuild(keys);
  const std::vector<IndexEntry> rebuilt(idx.entries().begin(), idx.entries().end());
  idx.natural(keys);
  const std::vector<IndexEntry> recordOrder(idx.entries().begin(), idx.entries().end());
  bool took = idx.load(fs, ntx, keys, IndexTable::kRecordLength);
  if (took != fits.has_value())
    p.add(v + (took ? "an index that does not fit was taken" : "an index that fits was refused"));
  else if (!sameEntries(idx.entries(), took ? *fits : recordOrder))
    p.add(v + (took ? "entries differ from the file" : "a refused load left no record order"));
  if (getFile(fs, ntx) != std::string(ntxBytes)) p.add(v + "loading changed EADAT.NTX");
  if (p.any()) return;

  // Through the table: the order walked is the file's (or the rebuilt one),
  // and an unfit file is replaced by one that fits.
  if (!putFile(fs, dbfPath, tableBytes)) return p.add("setup: cannot write EA.DBF");
  const std::vector<IndexEntry>& order = fits ? *fits : rebuilt;
  std::vector<std::uint32_t> expected;
  for (const IndexEntry& e : order)
    if (!IndexTable::kRows[e.recno - 1].deleted) expected.push_back(e.recno);
  Context ctx;
  {
    Table t([&ctx] { return ctx.today(); }, fs);
    if (!t.open(dbfPath).ok()) return p.add(v + "the index test table does not open");
    if (const Failure f = t.setIndex(ntx); !f.ok())
      p.add(v + "the index ended the program (" + failureWords(f) + ")");
    std::string why;
    auto l = dbf::parseHeader(tableBytes.data(), tableBytes.size(), why);
    std::vector<std::uint32_t> seen = walk(t, *l, tableBytes, p);
    if (seen != expected) p.add(v + "the table walks another order than the index holds");
    if (const Failure f = t.close(); !f.ok())
      p.add(v + "the index ended the program (" + failureWords(f) + ")");
  }
  if (getFile(fs, dbfPath) != tableBytes) p.add(v + "the table changed");
  auto after = getFile(fs, ntx);
  if (fits && after != std::string(ntxBytes)) p.add(v + "a fitting index was rewritten");
  if (!fits && (!after || !indexThatFits(*after, keys, IndexTable::kRecordLength)))
    p.add(v + "an unfit index was not replaced by one that fits");
}

// Tries the file as it is and, since a fuzzer rarely hits a 64-bit checksum,
// once more with the checksum made right, so the deeper rules get exercised.
inline std::string checkIndex(std::string_view bytes, io::FileSystem& fs, const std::string& dir) {
  Problems p;
  checkOneIndex(bytes, fs, dir, "as stored", p);
  if (!p.any() && bytes.size() >= 32) {
    std::string fixed(bytes);
    std::uint64_t h =
        indexChecksum(reinterpret_cast<const unsigned char*>(fixed.data()) + 32, fixed.size() - 32);
    for (int i = 0; i < 8; ++i)
      fixed[24 + static_cast<std::size_t>(i)] = static_cast<char>(h >> (8 * i));
    if (fixed != bytes) checkOneIndex(fixed, fs, dir, "checksum mended", p);
  }
  return p.first();
}

// --- DAT.MEM --------------------------------------------------------------

// What the format gives: 32-byte headers, data by type, until a header or
// its data is cut short, a type is unknown, or fewer bytes than a header are
// left (sound when they begin with the end mark).
struct MemfileShape {
  std::size_t entries = 0;
  memfile::Ending ending = memfile::Ending::Complete;
};

inline MemfileShape memfileShape(std::string_view b) {
  MemfileShape s;
  std::size_t off = 0;
  while (b.size() - off >= 32) {
    const char* h = b.data() + off;
    std::size_t need;
    switch (static_cast<unsigned char>(h[11]) & 0x7F) {
      case 'C':
        need = le16(h + 16);
        break;
      case 'N':
      case 'D':
        need = 8;
        break;
      case 'L':
        need = 1;
        break;
      default:
        s.ending = memfile::Ending::UnknownType;
        return s;
    }
    if (b.size() - off - 32 < need) {
      s.ending = memfile::Ending::CutShort;
      return s;
    }
    off += 32 + need;
    ++s.entries;
  }
  if (off < b.size() && b[off] != '\x1A') s.ending = memfile::Ending::CutShort;
  return s;
}

inline bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameEntry(const memfile::Entry& a, const memfile::Entry& b) {
  if (a.name != b.name || a.type != b.type) return false;
  switch (a.type) {
    case 'C':
      return a.text == b.text;
    case 'N':
      return sameBits(a.number, b.number) && a.width == b.width && a.decimals == b.decimals;
    case 'D':
      return a.date == b.date;
    case 'L':
      return a.logical == b.logical;
  }
  return false;
}

inline bool sameNumber(const Number& a, const Number& b) {
  return sameBits(a.value(), b.value()) && a.width() == b.width() && a.decimals() == b.decimals();
}

// The file keeps a width in one byte: after a save a wider number can at
// best come back 255 wide (a width that merely wrapped is a fault).
inline bool sameNumberAsFileHolds(const Number& a, const Number& b) {
  return sameBits(a.value(), b.value()) && std::min(a.width(), 255) == std::min(b.width(), 255) &&
         a.decimals() == b.decimals();
}

inline bool sameSystemData(const SystemData& a, const SystemData& b, bool throughFile = false) {
  auto same = throughFile ? sameNumberAsFileHolds : sameNumber;
  return same(a.KZAEHL, b.KZAEHL) && same(a.rates[0], b.rates[0]) && same(a.rates[1], b.rates[1]) &&
         same(a.rates[2], b.rates[2]) && a.sourceName(1) == b.sourceName(1) &&
         a.sourceName(2) == b.sourceName(2) && a.sourceName(3) == b.sourceName(3) &&
         a.sourceName(4) == b.sourceName(4) && a.sourceName(5) == b.sourceName(5) &&
         a.sourceName(6) == b.sourceName(6) && a.sourceName(7) == b.sourceName(7) &&
         a.sourceName(8) == b.sourceName(8);
}

// What loading must give: the defaults, overwritten by each entry of a
// known name, later entries winning; an entry of the other type or a number
// that cannot be right (a rate not finite or outside -9.9 .. 99.9, a count
// not a whole number from 0) puts the default back and is a doubt.
struct ExpectedLoad {
  SystemData sys;
  bool doubts = false;
};

inline ExpectedLoad expectedSystemData(const std::vector<memfile::Entry>& entries) {
  ExpectedLoad x;
  SystemData& s = x.sys;
  SystemData defaults;
  struct NumberVariable {
    const char* name;
    Number& (*of)(SystemData&);
  };
  const NumberVariable numbers[] = {{"KZAEHL", [](SystemData& d) -> Number& { return d.KZAEHL; }},
                                    {"KM1", [](SystemData& d) -> Number& { return d.rates[0]; }},
                                    {"KM2", [](SystemData& d) -> Number& { return d.rates[1]; }},
                                    {"KM3", [](SystemData& d) -> Number& { return d.rates[2]; }}};
  static const char* const kNames[] = {"KAS1", "KAS2", "KAS3", "KON1",
                                       "KON2", "KON3", "KON4", "KON5"};
  for (const memfile::Entry& e : entries) {
    for (const NumberVariable& r : numbers) {
      if (e.name != r.name) continue;
      const double v = e.number;
      const bool count = e.name == "KZAEHL";
      const bool sound = e.type == 'N' && std::isfinite(v) &&
                         (count ? v >= 0 && v == std::floor(v) : v >= -9.9 && v <= 99.9);
      if (sound) {
        r.of(s) = e.width > 0 ? Number(e.number, e.width, e.decimals)
                              : Number::computed(e.number, e.decimals);
      } else {
        r.of(s) = r.of(defaults);
        x.doubts = true;
      }
    }
    for (int q = 1; q <= 8; ++q) {
      if (e.name != kNames[q - 1]) continue;
      if (e.type == 'C') {
        s.sourceName(q) = e.text;
      } else {
        s.sourceName(q).clear();
        x.doubts = true;
      }
    }
  }
  return x;
}

inline std::string checkMemfile(std::string_view bytes, io::FileSystem& fs,
                                const std::string& dir) {
  Problems p;
  const MemfileShape shape = memfileShape(bytes);
  memfile::Ending ending = memfile::Ending::Complete;
  std::vector<memfile::Entry> entries = memfile::parse(bytes, &ending);
  if (entries.size() != shape.entries) p.add("parse: wrong number of entries");
  if (ending != shape.ending) p.add("parse: the reading ended for another reason");
  for (const memfile::Entry& e : entries) {
    if (e.name.size() > 10) p.add("parse: a name longer than 10 characters");
    if (e.type == 'N' && (e.width < 0 || e.width > 255 || e.decimals < 0 || e.decimals > 255))
      p.add("parse: width or decimals beyond a byte");
    if (e.type == 'C' && e.text.size() > 65534) p.add("parse: a text longer than its length");
  }
  if (p.any()) return p.first();

  // What was read, written and read again, is what was read (in name order).
  std::vector<memfile::Entry> sorted = entries;
  std::stable_sort(
      sorted.begin(), sorted.end(), [](const memfile::Entry& a, const memfile::Entry& b) {
        return std::lexicographical_compare(
            a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
              return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
      });
  std::vector<memfile::Entry> again = memfile::parse(memfile::serialize(entries));
  if (!std::equal(sorted.begin(), sorted.end(), again.begin(), again.end(), sameEntry))
    p.add("parse: writing what was read does not read back the same");

  // Loading into the system data, through the file seam.
  const std::string path = joinPath(dir, "DAT.MEM");
  if (!putFile(fs, path, bytes)) return "setup: cannot write DAT.MEM";
  Context ctx;
  SystemData sys;
  try {
    // false: a file not understood, which ENDE must not replace unasked.
    const bool understood =
        shape.ending == memfile::Ending::Complete && !expectedSystemData(entries).doubts;
    const SystemDataLoad load = loadSystemData(ctx.environment(), sys, path, fs);
    if (static_cast<bool>(load) != understood)
      p.add(understood ? "load: doubted a sound file" : "load: took a file not understood");
    if (!load.read) p.add("load: did not read a file that is there");
    if (ctx.handlers.openErrors != 0) p.add("load: an open error for a file that is there");
  } catch (const ProgramEnd& e) {
    p.add("load: ended the program (" + e.line + ")");
  }
  if (getFile(fs, path) != std::string(bytes)) p.add("load: changed DAT.MEM");
  if (!sameSystemData(sys, expectedSystemData(entries).sys))
    p.add("load: the variables differ from the file's entries");
  for (const Number* n : {&sys.KZAEHL, &sys.rates[0], &sys.rates[1], &sys.rates[2]})
    if (n->display().size() != static_cast<std::size_t>(n->width()))
      p.add("load: a number does not show in its width");
  if (p.any()) return p.first();

  // Saved at ENDE and loaded at the next start: the same twelve values.
  const std::string saved = systemDataBytes(sys);
  if (!putFile(fs, path, saved)) return "setup: cannot write DAT.MEM";
  SystemData next;
  try {
    if (!loadSystemData(ctx.environment(), next, path, fs))
      p.add("reload: doubted the file it wrote");
  } catch (const ProgramEnd& e) {
    p.add("reload: ended the program (" + e.line + ")");
  }
  if (!sameSystemData(sys, next, true)) p.add("reload: saving and loading changed the system data");
  return p.first();
}

}  // namespace tavo3::fuzzcheck
