// The date index in memory and on file. Validating a loaded file is one
// linear pass (no sorting), so a start with a good index stays cheap.
#include "storage/index.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>

#include "storage/pieces.h"
#include "storage/record_vectors.h"

namespace tavo3 {

namespace {

constexpr char kMagic[8] = {'T', '3', 'D', 'A', 'T', 'N', 'T', 'X'};
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kFileHeader = 32;
constexpr std::size_t kEntrySize = 8;
// Entries per piece of a pass over the whole index.
constexpr std::size_t kMinPiece = 1 << 17;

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

// Where an entry of `key` goes in sorted [begin, end): after all of that key.
IndexEntries::iterator afterAll(IndexEntries::iterator begin, IndexEntries::iterator end,
                                std::int32_t key) {
  return std::upper_bound(begin, end, key,
                          [](std::int32_t k, const IndexEntry& e) { return k < e.key; });
}

}  // namespace

void DateIndex::natural(std::span<const std::int32_t> keys) {
  resizeWithHeadroom(entries_, keys.size());
  forEachPiece(keys.size(), kMinPiece, [&](std::size_t, std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i)
      entries_[i] = IndexEntry{keys[i], static_cast<std::uint32_t>(i + 1)};
  });
}

void DateIndex::rebuild(std::span<const std::int32_t> keys) {
  natural(keys);
  // Stable on record order: equal dates stay in the order they were appended.
  // Pieces of record order are sorted at once, then neighbours merged in
  // rounds (a merge keeps the left one's entries first among equals).
  auto byKey = [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; };
  const std::size_t n = entries_.size(), pieces = pieceCount(n, kMinPiece);
  auto at = [&](std::size_t i) {
    return entries_.begin() +
           static_cast<std::ptrdiff_t>(pieceBegin(n, pieces, std::min(i, pieces)));
  };
  forEachPiece(n, kMinPiece, [&](std::size_t i, std::size_t, std::size_t) {
    std::stable_sort(at(i), at(i + 1), byKey);
  });
  for (std::size_t width = 1; width < pieces; width *= 2) {
    const std::size_t merges = (pieces + 2 * width - 1) / (2 * width);
    std::vector<std::thread> threads;
    for (std::size_t m = 0; m < merges; ++m) {
      const std::size_t left = m * 2 * width;
      auto merge = [&, left] {
        std::inplace_merge(at(left), at(left + width), at(left + 2 * width), byKey);
      };
      if (m + 1 == merges) {
        merge();
        continue;
      }
      try {
        threads.emplace_back(merge);
      } catch (const std::system_error&) {
        merge();
      }
    }
    for (std::thread& t : threads)
      t.join();
  }
}

std::size_t DateIndex::lowerBound(std::int32_t key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const IndexEntry& e, std::int32_t k) { return e.key < k; });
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

std::size_t DateIndex::placeLast(std::int32_t key) {
  const auto last = entries_.end() - 1;
  const auto to = afterAll(entries_.begin(), last, key);
  last->key = key;
  std::rotate(to, last, entries_.end());
  return static_cast<std::size_t>(to - entries_.begin());
}

std::size_t DateIndex::rekey(std::size_t pos, std::int32_t newKey) {
  // The entries between the old place and the new one move by one; the
  // others stay (a new booking of today, placed from the end, moves none).
  const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(pos);
  const auto to = afterAll(entries_.begin(), entries_.end(), newKey);
  at->key = newKey;
  if (to > at) {
    std::rotate(at, at + 1, to);
    return static_cast<std::size_t>(to - entries_.begin()) - 1;
  }
  std::rotate(to, at, at + 1);
  return static_cast<std::size_t>(to - entries_.begin());
}

io::Status DateIndex::save(io::FileSystem& fs, const std::string& path,
                           std::uint32_t recordLength) const {
  // On a little-endian machine the entries' bytes are the file's: written
  // from where they stand, without a copy.
  const std::size_t bodySize = kEntrySize * entries_.size();
  std::vector<unsigned char> copy;
  const unsigned char* body = reinterpret_cast<const unsigned char*>(entries_.data());
  if constexpr (std::endian::native != std::endian::little) {
    copy.resize(bodySize);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      put32(&copy[i * kEntrySize], static_cast<std::uint32_t>(entries_[i].key));
      put32(&copy[i * kEntrySize + 4], entries_[i].recno);
    }
    body = copy.data();
  }
  unsigned char header[kFileHeader] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  put32(&header[8], kFormat);
  put32(&header[12], static_cast<std::uint32_t>(entries_.size()));
  put32(&header[16], recordLength);
  put64(&header[24], checksum(body, bodySize));

  return io::replaceFile(fs, path, [&](io::File& f) {
    io::Status st = f.writeAt(header, kFileHeader, 0);
    return st.ok() && bodySize > 0 ? f.writeAt(body, bodySize, kFileHeader) : st;
  });
}

bool DateIndex::load(io::FileSystem& fs, const std::string& path,
                     std::span<const std::int32_t> keys, std::uint32_t recordLength) {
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
  // held twice; on another machine they are turned round in place. Whatever
  // goes wrong from here, the order is record order again.
  static_assert(sizeof(IndexEntry) == kEntrySize && offsetof(IndexEntry, recno) == 4);
  resizeWithHeadroom(entries_, n);
  auto* body = reinterpret_cast<unsigned char*>(entries_.data());
  auto refuse = [&] {
    natural(keys);
    return false;
  };
  // In pieces at once, like the table: tens of MB at ten million records.
  std::vector<char> whole(pieceCount(n, kMinPiece), 0);
  forEachPiece(n, kMinPiece, [&](std::size_t piece, std::size_t from, std::size_t to) {
    std::size_t read = 0;
    const std::size_t bytes = kEntrySize * (to - from);
    whole[piece] =
        f->readAt(body + kEntrySize * from, bytes, kFileHeader + kEntrySize * from, read).ok() &&
        read == bytes;
  });
  if (std::find(whole.begin(), whole.end(), 0) != whole.end()) return refuse();
  const std::uint64_t stored = get64(b + 24);
  if constexpr (std::endian::native != std::endian::little) {
    if (stored != checksum(body, kEntrySize * n)) return refuse();
    for (std::size_t i = 0; i < n; ++i)
      entries_[i] = IndexEntry{static_cast<std::int32_t>(get32(body + i * kEntrySize)),
                               get32(body + i * kEntrySize + 4)};
    return fitsTable(keys) || refuse();
  }
  // The file's checksum is one chain through all its bytes: taken on a
  // thread of its own while the pieces check the entries (both only read).
  std::uint64_t sum = 0;
  std::thread summing;
  try {
    summing = std::thread([&] { sum = checksum(body, kEntrySize * n); });
  } catch (const std::system_error&) {
    sum = checksum(body, kEntrySize * n);
  }
  const bool fits = fitsTable(keys);
  if (summing.joinable()) summing.join();
  return (sum == stored && fits) || refuse();
}

bool DateIndex::fitsTable(std::span<const std::int32_t> keys) const {
  // Each entry a record of the table (none twice: with N entries that makes
  // every record present), under the key the record holds now, in order.
  // Checked in pieces at once, each marking the records it met in a bit set
  // of its own (shared bits would make the cores fight over cache lines);
  // a record met by two pieces is found when the sets are laid together.
  const std::size_t n = entries_.size(), words = n / 64 + 1;
  // All sets in one block made here: one that large is given back to the
  // system when freed, where sets made on the pieces' threads would stay
  // with the process in those threads' heaps (a first start's takeover
  // comes next and counts every MB).
  const std::size_t pieces = pieceCount(n, kMinPiece);
  std::vector<std::uint64_t> sets(pieces * words, 0);
  std::vector<char> fits(pieces, 0);
  forEachPiece(n, kMinPiece, [&](std::size_t piece, std::size_t b, std::size_t e) {
    std::uint64_t* mine = sets.data() + piece * words;
    std::int32_t last = b > 0 ? entries_[b - 1].key : 0;
    // The keys are read in the entries' order, at random on shuffled books:
    // asked for a few entries early.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = b; i < e; ++i) {
      if (i + kAhead < e) {
        const std::uint32_t ahead = entries_[i + kAhead].recno;
        if (ahead - 1 < n) __builtin_prefetch(&keys[ahead - 1]);
      }
      const IndexEntry& x = entries_[i];
      if (x.recno == 0 || x.recno > n || x.key != keys[x.recno - 1] || x.key < last) return;
      last = x.key;
      const std::uint64_t bit = std::uint64_t(1) << (x.recno % 64);
      if (mine[x.recno / 64] & bit) return;
      mine[x.recno / 64] |= bit;
    }
    fits[piece] = 1;
  });
  if (std::find(fits.begin(), fits.end(), 0) != fits.end()) return false;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t all = 0;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
      const std::uint64_t mine = sets[piece * words + w];
      if (all & mine) return false;
      all |= mine;
    }
  }
  return true;
}

}  // namespace tavo3
