// The date index: the records of a table in date order, held in memory as a
// vector of (key, record number), and its file EADAT.NTX (layout in
// docs/index-format.md).
//
// Invariants:
//  1. The keys of the entries do not decrease.
//  2. The entries are a permutation of 1..N (deleted records included).
//  3. Rebuilt: equal keys by record number. Maintained: an entry whose key
//     is new or changed goes after all entries of that key.
// The file is derived data: one that cannot be read or does not fit the
// table is rebuilt, and it is always replaced whole (temporary file, sync,
// rename).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/file_io.h"
#include "storage/record_vectors.h"

namespace tavo3 {

struct IndexEntry {
  std::int32_t key;  // yyyymmdd, 0 for the empty date
  std::uint32_t recno;
};

// The key of each record, record i + 1 at [i].
using RecordKeys = RecordVector<std::int32_t>;
using IndexEntries = RecordVector<IndexEntry>;

class DateIndex {
 public:
  // keys[i] is the key of record i + 1.
  void rebuild(std::span<const std::int32_t> keys);
  // Record order (no index): entries in record-number order.
  void natural(std::span<const std::int32_t> keys);

  std::size_t size() const { return entries_.size(); }
  const IndexEntry& operator[](std::size_t pos) const { return entries_[pos]; }
  const IndexEntries& entries() const { return entries_; }

  // Appends at the end: record order, or a new record until placeLast().
  std::size_t append(std::int32_t key, std::uint32_t recno);
  // The position of `recno`, which stands under `key`; size() when absent.
  std::size_t find(std::int32_t key, std::uint32_t recno) const;
  // Moves the entry at `pos` to `newKey` (after all entries of it).
  std::size_t rekey(std::size_t pos, std::int32_t newKey);
  // The last entry, appended out of order (its key not yet known), to its
  // place under `key` (after all entries of it); answers the position.
  std::size_t placeLast(std::int32_t key);
  // The first position whose key is not less than `key`.
  std::size_t lowerBound(std::int32_t key) const;

  // The file: written whole, replaced atomically.
  io::Status save(io::FileSystem& fs, const std::string& path, std::uint32_t recordLength) const;
  // Loads `path` and takes it when it fits the table: exactly N entries
  // forming a permutation of 1..N whose keys (`keys`, read from the table)
  // match and do not decrease. false otherwise: unchanged when the file's
  // header does not fit, record order (natural) once its entries were read.
  bool load(io::FileSystem& fs, const std::string& path, std::span<const std::int32_t> keys,
            std::uint32_t recordLength);

 private:
  bool fitsTable(std::span<const std::int32_t> keys) const;

  IndexEntries entries_;
};

}  // namespace tavo3
