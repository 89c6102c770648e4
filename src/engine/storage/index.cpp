// The date index in memory and on file. Validating a loaded file is one
// linear pass (no sorting), so a start with a good index stays cheap.
#include "engine/storage/index.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace tavo3 {

namespace {

constexpr char kMagic[8] = {'T', '3', 'D', 'A', 'T', 'N', 'T', 'X'};
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kFileHeader = 32;
constexpr std::size_t kEntrySize = 8;

void put32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
std::uint32_t get32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
void put64(unsigned char* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v));
  put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
std::uint64_t get64(const unsigned char* p) {
  return std::uint64_t(get32(p)) | (std::uint64_t(get32(p + 4)) << 32);
}

// Word-wise FNV-style mix over the entry bytes: catches torn and stale
// writes, not malice.
std::uint64_t checksum(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    h ^= get64(p + i);
    h *= 0x100000001b3ULL;
    h ^= h >> 29;
  }
  for (; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

void DateIndex::natural(const std::vector<std::int32_t>& keys) {
  entries_.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    entries_[i] = IndexEntry{keys[i], static_cast<std::uint32_t>(i + 1)};
}

void DateIndex::rebuild(const std::vector<std::int32_t>& keys) {
  natural(keys);
  // Stable on record order: equal dates stay in the order they were appended.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
}

std::size_t DateIndex::lowerBound(std::int32_t key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const IndexEntry& e, std::int32_t k) { return e.key < k; });
  return static_cast<std::size_t>(it - entries_.begin());
}

std::size_t DateIndex::insert(std::int32_t key, std::uint32_t recno) {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), key,
                             [](std::int32_t k, const IndexEntry& e) { return k < e.key; });
  it = entries_.insert(it, IndexEntry{key, recno});
  return static_cast<std::size_t>(it - entries_.begin());
}

std::size_t DateIndex::append(std::int32_t key, std::uint32_t recno) {
  entries_.push_back(IndexEntry{key, recno});
  return entries_.size() - 1;
}

std::size_t DateIndex::find(std::int32_t key, std::uint32_t recno) const {
  for (std::size_t p = lowerBound(key); p < entries_.size() && entries_[p].key == key; ++p)
    if (entries_[p].recno == recno) return p;
  return entries_.size();
}

std::size_t DateIndex::rekey(std::size_t pos, std::int32_t newKey) {
  std::uint32_t recno = entries_[pos].recno;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
  return insert(newKey, recno);
}

io::Status DateIndex::save(io::FileSystem& fs, const std::string& path,
                           std::uint32_t recordLength) const {
  std::vector<unsigned char> bytes(kFileHeader + kEntrySize * entries_.size());
  unsigned char* body = bytes.data() + kFileHeader;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    put32(body + i * kEntrySize, static_cast<std::uint32_t>(entries_[i].key));
    put32(body + i * kEntrySize + 4, entries_[i].recno);
  }
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  put32(&bytes[8], kFormat);
  put32(&bytes[12], static_cast<std::uint32_t>(entries_.size()));
  put32(&bytes[16], recordLength);
  put64(&bytes[24], checksum(body, kEntrySize * entries_.size()));

  return io::replaceFile(fs, path,
                         [&](io::File& f) { return f.writeAt(bytes.data(), bytes.size(), 0); });
}

bool DateIndex::load(io::FileSystem& fs, const std::string& path,
                     const std::vector<std::int32_t>& keys, std::uint32_t recordLength) {
  io::Status st;
  auto f = fs.open(path, io::OpenMode::Read, st);
  if (!f) return false;
  const std::size_t n = keys.size();
  if (f->size() != kFileHeader + kEntrySize * n) return false;
  unsigned char b[kFileHeader];
  std::size_t got = 0;
  if (!f->readAt(b, kFileHeader, 0, got).ok() || got != kFileHeader) return false;
  if (std::memcmp(b, kMagic, sizeof kMagic) != 0 || get32(b + 8) != kFormat || get32(b + 12) != n ||
      get32(b + 16) != recordLength)
    return false;

  // The entries are read straight into the vector that keeps them (their
  // bytes are the file's on a little-endian machine), so the index is never
  // held twice; on another machine they are turned round in place.
  static_assert(sizeof(IndexEntry) == kEntrySize && offsetof(IndexEntry, recno) == 4);
  std::vector<IndexEntry> loaded(n);
  auto* body = reinterpret_cast<unsigned char*>(loaded.data());
  if (!f->readAt(body, kEntrySize * n, kFileHeader, got).ok() || got != kEntrySize * n)
    return false;
  if (get64(b + 24) != checksum(body, kEntrySize * n)) return false;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < n; ++i)
      loaded[i] = IndexEntry{static_cast<std::int32_t>(get32(body + i * kEntrySize)),
                             get32(body + i * kEntrySize + 4)};
  }

  std::vector<bool> seen(n + 1, false);
  std::int32_t last = 0;
  for (const IndexEntry& e : loaded) {
    if (e.recno == 0 || e.recno > n || seen[e.recno]) return false;
    seen[e.recno] = true;
    // The key must be the record's as it stands in the table now, in order.
    if (e.key != keys[e.recno - 1] || e.key < last) return false;
    last = e.key;
  }
  entries_ = std::move(loaded);
  return true;
}

}  // namespace tavo3
