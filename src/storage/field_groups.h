// The records of an indexed table grouped by the value of one small integer
// field and the sign of a numeric field (a group is value * 2 + negative),
// each group's record numbers in index order. Positioning under a filter
// that names its group finds the next candidate here instead of testing
// every record between.
//
// Invariants (kept by the table on every append, write-back, index build and
// reorganisation):
//  1. groupOf(r) is the group of record r as it stands in the file; deleted
//     records and values that are not integers 0..126 are in no group.
//  2. Each list holds exactly the records of its group, in the order they
//     stand in the index: by key, then by place in the index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/index.h"

namespace tavo3 {

class FieldGroups {
 public:
  static constexpr std::uint8_t kNone = 0xFF;
  static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

  // The group of a value and sign; kNone unless the value is an integer
  // from 0 to 126.
  static std::uint8_t groupFor(double value, bool negative);

  bool active() const { return active_; }
  void clear();
  // Takes the groups of all records (groupOf[r - 1] for record r) and makes
  // the lists from `order`.
  void rebuild(const DateIndex& order, RecordVector<std::uint8_t> groupOf);

  std::uint8_t groupOf(std::uint32_t recno) const { return groupOf_[recno - 1]; }
  // Asks for the memory of record `recno`'s group early (a walk ahead).
  void prefetchGroupOf(std::uint32_t recno) const { __builtin_prefetch(&groupOf_[recno - 1]); }
  // A record leaves its list; `keys` still holds the key it stands under.
  void remove(const RecordKeys& keys, std::uint32_t recno);
  // A record (new, or removed before) joins `group`; it stands at `pos` in
  // `order` under keys[recno - 1].
  void insert(const DateIndex& order, const RecordKeys& keys, std::uint32_t recno, std::size_t pos,
              std::uint8_t group);
  // For a record appended after the last one.
  void grow() { groupOf_.push_back(kNone); }

  // The first position from `p` on whose record is in `group`; order.size()
  // when there is none.
  std::size_t firstAtOrAfter(const DateIndex& order, const RecordKeys& keys, std::uint8_t group,
                             std::size_t p) const;
  // The last position before `p` whose record is in `group`; kNowhere when
  // there is none.
  std::size_t lastBefore(const DateIndex& order, const RecordKeys& keys, std::uint8_t group,
                         std::size_t p) const;

 private:
  using List = RecordVector<std::uint32_t>;
  // Members of `list` under `key`: [lo, hi).
  static std::pair<std::size_t, std::size_t> run(const List& list, const RecordKeys& keys,
                                                 std::int32_t key);
  static std::size_t positionOf(const DateIndex& order, const RecordKeys& keys,
                                std::uint32_t recno);

  bool active_ = false;
  std::array<List, kNone> lists_;
  RecordVector<std::uint8_t> groupOf_;
};

}  // namespace tavo3
