// The per-group lists. Records of the same key stand in one run of the
// index; a list's members of that key are in the run's order, so walking
// the run once places them.
#include "storage/field_groups.h"

#include <algorithm>
#include <cmath>

#include "storage/pieces.h"
#include "storage/record_vectors.h"

namespace tavo3 {

std::uint8_t FieldGroups::groupFor(double value, bool negative) {
  if (!(value >= 0 && value <= 126) || value != std::floor(value)) return kNone;
  return static_cast<std::uint8_t>(static_cast<int>(value) * 2 + (negative ? 1 : 0));
}

void FieldGroups::clear() {
  active_ = false;
  for (List& l : lists_)
    List().swap(l);
  RecordVector<std::uint8_t>().swap(groupOf_);
}

void FieldGroups::rebuild(const DateIndex& order, RecordVector<std::uint8_t> groupOf) {
  groupOf_ = std::move(groupOf);
  // In pieces of the index at once: each piece counts its members of every
  // group, which gives each piece its own place in every list, then fills
  // it. The same split both times (same size, same pieces).
  constexpr std::size_t kMinPiece = 1 << 17;
  const std::size_t n = order.size();
  std::vector<std::array<std::size_t, kNone>> at(pieceCount(n, kMinPiece));
  auto groupAt = [&](std::size_t p) { return groupOf_[order[p].recno - 1]; };
  // The groups are read in index order, at random on shuffled books: a
  // table of millions outgrows the caches, so each is asked for a few
  // entries early.
  constexpr std::size_t kAhead = 16;
  auto ask = [&](std::size_t p, std::size_t e) {
    if (p + kAhead < e) __builtin_prefetch(&groupOf_[order[p + kAhead].recno - 1]);
  };
  forEachPiece(n, kMinPiece, [&](std::size_t i, std::size_t b, std::size_t e) {
    at[i].fill(0);
    for (std::size_t p = b; p < e; ++p) {
      ask(p, e);
      if (const std::uint8_t g = groupAt(p); g != kNone) ++at[i][g];
    }
  });
  for (std::size_t g = 0; g < lists_.size(); ++g) {
    std::size_t total = 0;
    for (auto& piece : at) {
      const std::size_t count = piece[g];
      piece[g] = total;
      total += count;
    }
    List list;
    if (total > 0) {
      list.reserve(withHeadroom(total));
      list.resize(total);
    }
    lists_[g].swap(list);
  }
  forEachPiece(n, kMinPiece, [&](std::size_t i, std::size_t b, std::size_t e) {
    for (std::size_t p = b; p < e; ++p) {
      ask(p, e);
      if (const std::uint8_t g = groupAt(p); g != kNone) lists_[g][at[i][g]++] = order[p].recno;
    }
  });
  active_ = true;
}

std::pair<std::size_t, std::size_t> FieldGroups::run(const List& list, const RecordKeys& keys,
                                                     std::int32_t key) {
  auto lo = std::lower_bound(list.begin(), list.end(), key,
                             [&](std::uint32_t r, std::int32_t k) { return keys[r - 1] < k; });
  auto hi = std::upper_bound(lo, list.end(), key,
                             [&](std::int32_t k, std::uint32_t r) { return k < keys[r - 1]; });
  return {static_cast<std::size_t>(lo - list.begin()), static_cast<std::size_t>(hi - list.begin())};
}

std::size_t FieldGroups::positionOf(const DateIndex& order, const RecordKeys& keys,
                                    std::uint32_t recno) {
  std::size_t q = order.lowerBound(keys[recno - 1]);
  while (order[q].recno != recno)
    ++q;
  return q;
}

void FieldGroups::remove(const RecordKeys& keys, std::uint32_t recno) {
  const std::uint8_t g = groupOf_[recno - 1];
  groupOf_[recno - 1] = kNone;
  if (g == kNone) return;
  List& list = lists_[g];
  auto [lo, hi] = run(list, keys, keys[recno - 1]);
  for (std::size_t i = lo; i < hi; ++i)
    if (list[i] == recno) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void FieldGroups::insert(const DateIndex& order, const RecordKeys& keys, std::uint32_t recno,
                         std::size_t pos, std::uint8_t group) {
  groupOf_[recno - 1] = group;
  if (group == kNone) return;
  List& list = lists_[group];
  auto [lo, hi] = run(list, keys, keys[recno - 1]);
  // Members of the same key that stand before `pos` in the index go first.
  std::size_t i = lo;
  for (std::size_t q = order.lowerBound(keys[recno - 1]); q < pos && i < hi; ++q)
    if (order[q].recno == list[i]) ++i;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), recno);
}

std::size_t FieldGroups::firstAtOrAfter(const DateIndex& order, const RecordKeys& keys,
                                        std::uint8_t group, std::size_t p) const {
  const std::size_t n = order.size();
  if (p >= n || group == kNone) return n;
  const List& list = lists_[group];
  const std::int32_t key = order[p].key;
  auto [lo, hi] = run(list, keys, key);
  std::size_t i = lo;
  for (std::size_t q = order.lowerBound(key); i < hi; ++q) {
    if (order[q].recno != list[i]) continue;
    if (q >= p) return q;
    ++i;
  }
  return hi < list.size() ? positionOf(order, keys, list[hi]) : n;
}

std::size_t FieldGroups::lastBefore(const DateIndex& order, const RecordKeys& keys,
                                    std::uint8_t group, std::size_t p) const {
  if (group == kNone) return kNowhere;
  const List& list = lists_[group];
  if (list.empty()) return kNowhere;
  if (p >= order.size()) return positionOf(order, keys, list.back());
  const std::int32_t key = order[p].key;
  auto [lo, hi] = run(list, keys, key);
  std::size_t best = kNowhere, i = lo;
  for (std::size_t q = order.lowerBound(key); q < p && i < hi; ++q)
    if (order[q].recno == list[i]) {
      best = q;
      ++i;
    }
  if (best != kNowhere) return best;
  return lo > 0 ? positionOf(order, keys, list[lo - 1]) : kNowhere;
}

}  // namespace tavo3
