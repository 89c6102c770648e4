// Walks over the table: the first and last visible record, skipping,
// places, locating, under the filter and its scope. A record is visible
// when it is not marked deleted and the filter lets it through; with a scope
// the group lists let positioning pass over records the filter would refuse.
#include <algorithm>
#include <array>

#include "storage/table.h"
#include "storage/table_state.h"

namespace tavo3 {

namespace {

// How far positioning looks at the next records one by one before it asks
// the group lists: in a dense group the next member is near.
constexpr std::size_t kNear = 32;
// How many index positions ahead the scoped walk asks for a record's bytes
// (measured on shuffled data, the year report of one source).
constexpr std::size_t kAhead = 8;
constexpr auto kNone = static_cast<std::size_t>(-1);

std::int32_t keyOf(Date d) {
  if (d.empty()) return 0;
  return d.year() * 10000 + d.month() * 100 + d.day();
}

}  // namespace

// The first visible position from `p` on (forward), or order.size().
std::size_t Table::Impl::forwardFrom(std::size_t p) {
  const std::size_t n = order.size();
  std::array<std::uint8_t, 2> gs{};
  int count = 0;
  if (!scopeGroups(gs, count)) {
    // A walk forward (a report) reads the next records soon; in a table
    // appended out of date order they lie anywhere in memory.
    if (p + kAhead < n) prefetchRecord(order[p + kAhead].recno);
    while (p < n && !visible(p))
      ++p;
    return p;
  }
  auto inScope = [&](std::uint8_t g) { return g == gs[0] || (count == 2 && g == gs[1]); };
  auto selected = [&](std::size_t q) { return inScope(groups.groupOf(order[q].recno)); };
  while (p < n) {
    for (const std::size_t near = std::min(n, p + kNear); p < near; ++p) {
      // A walk forward reads the selected records ahead soon; on a table
      // appended out of date order each lies anywhere in memory. Each
      // position is looked ahead of once, as the walk passes it.
      // The group byte of a position further on, so that the test above
      // finds it near when the walk gets there.
      if (p + 2 * kAhead < n) groups.prefetchGroupOf(order[p + 2 * kAhead].recno);
      if (p + kAhead < n) {
        const std::uint32_t r = order[p + kAhead].recno;
        if (inScope(groups.groupOf(r))) prefetchRecord(r);
      }
      if (selected(p) && visible(p)) return p;
    }
    if (p >= n) break;
    std::size_t best = n;
    for (int i = 0; i < count; ++i)
      best = std::min(best, groups.firstAtOrAfter(order, keys, gs[i], p));
    if (best >= n) break;
    if (visible(best)) return best;
    p = best + 1;
  }
  return n;
}

// The last visible position before `p` (backward); kNone when none.
std::size_t Table::Impl::backwardFrom(std::size_t p) {
  std::array<std::uint8_t, 2> gs{};
  int count = 0;
  if (!scopeGroups(gs, count)) {
    while (p > 0) {
      --p;
      if (visible(p)) return p;
    }
    return kNone;
  }
  auto selected = [&](std::size_t q) {
    const std::uint8_t g = groups.groupOf(order[q].recno);
    return g == gs[0] || (count == 2 && g == gs[1]);
  };
  while (p > 0) {
    for (const std::size_t near = p > kNear ? p - kNear : 0; p > near;) {
      --p;
      if (selected(p) && visible(p)) return p;
    }
    if (p == 0) break;
    std::size_t best = kNone;
    for (int i = 0; i < count; ++i) {
      const std::size_t c = groups.lastBefore(order, keys, gs[i], p);
      if (c != FieldGroups::kNowhere && (best == kNone || c > best)) best = c;
    }
    if (best == kNone) break;
    if (visible(best)) return best;
    p = best;
  }
  return kNone;
}

Failure Table::Impl::goTop() {
  if (Failure f = needOpen(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  std::size_t p = forwardFrom(0);
  if (p == order.size()) {
    toEnd();
    atBof = true;
    return {};
  }
  pos = p;
  atBof = atEof = false;
  return {};
}

Failure Table::Impl::goBottom() {
  if (Failure f = needOpen(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  std::size_t p = backwardFrom(order.size());
  if (p == kNone) {
    toEnd();
    atBof = true;
    return {};
  }
  pos = p;
  atBof = atEof = false;
  return {};
}

Failure Table::Impl::skip(int n) {
  if (Failure f = needOpen(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  for (; n > 0; --n) {
    atBof = false;
    if (pos >= order.size()) {
      toEnd();
      return {};
    }
    std::size_t p = forwardFrom(pos + 1);
    if (p == order.size()) {
      toEnd();
      return {};
    }
    pos = p;
    atEof = false;
  }
  for (; n < 0; ++n) {
    std::size_t from = pos;
    std::size_t p = backwardFrom(from);
    if (p == kNone) {
      // No visible record before: stay where we were, start test true.
      pos = from;
      atBof = true;
      if (from >= order.size()) atEof = true;
      return {};
    }
    pos = p;
    atBof = atEof = false;
  }
  return {};
}

Failure Table::Impl::goToPlace(std::size_t place) {
  if (Failure f = needOpen(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  atBof = false;
  const std::size_t p = place < order.size() ? forwardFrom(place) : order.size();
  if (p == order.size()) {
    toEnd();
    return {};
  }
  pos = p;
  atEof = false;
  return {};
}

Failure Table::Impl::locateDate(Date d) {
  if (Failure f = needOpen(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  const int f = fieldIndex(keyField);
  if (f < 0) return undefined(keyField);
  wasFound = false;
  const auto hit = [&](std::size_t at) {
    pos = at;
    wasFound = true;
    atBof = atEof = false;
    return Failure{};
  };
  if (!indexed) {
    for (std::size_t p = forwardFrom(0); p < order.size(); p = forwardFrom(p + 1)) {
      const Result<Date> day = self.dateAt(f);
      if (!day.ok()) return day.failure();
      if (*day == d) return hit(p);
    }
    toEnd();
    atBof = false;
    return {};
  }
  // In index order every record of this date stands in one run from the
  // lower bound on; the first visible one there is the first in the table.
  const std::int32_t k = keyOf(d);
  std::size_t p = order.lowerBound(k);
  std::array<std::uint8_t, 2> gs{};
  int count = 0;
  if (scopeGroups(gs, count)) {
    p = forwardFrom(p);
    if (p < order.size() && order[p].key == k) return hit(p);
  } else {
    for (; p < order.size() && order[p].key == k; ++p)
      if (visible(p)) return hit(p);
  }
  toEnd();
  atBof = false;
  return {};
}

Failure Table::goTop() {
  return impl_->goTop();
}
Failure Table::goBottom() {
  return impl_->goBottom();
}
Failure Table::skip(int n) {
  return impl_->skip(n);
}
bool Table::eof() const {
  return impl_->atEof;
}
bool Table::bof() const {
  return impl_->atBof;
}
bool Table::found() const {
  return impl_->wasFound;
}
std::size_t Table::place() const {
  return impl_->pos;
}

Failure Table::goToPlace(std::size_t place) {
  return impl_->goToPlace(place);
}

void Table::willGoTo(std::size_t place) const {
  const Impl& m = *impl_;
  if (m.file && place < m.order.size()) m.prefetchRecord(m.order[place].recno);
}

Failure Table::setFilter(Filter f) {
  if (impl_->file)
    if (Failure fail = impl_->writeBack(); !fail.ok()) return fail;
  impl_->filter = std::move(f);
  impl_->scoped = false;
  return {};
}
Failure Table::setFilter(Filter f, FilterScope scope) {
  if (Failure fail = setFilter(std::move(f)); !fail.ok()) return fail;
  impl_->scope = std::move(scope);
  impl_->scoped = true;
  return {};
}
Failure Table::clearFilter() {
  return setFilter(nullptr);
}

Failure Table::locate(const std::function<bool(const Table&)>& condition) {
  Impl& m = *impl_;
  if (Failure f = m.needOpen(); !f.ok()) return f;
  if (Failure f = m.writeBack(); !f.ok()) return f;
  m.wasFound = false;
  for (std::size_t p = m.forwardFrom(0); p < m.order.size(); p = m.forwardFrom(p + 1)) {
    if (condition(*this)) {
      m.pos = p;
      m.wasFound = true;
      m.atBof = m.atEof = false;
      return {};
    }
  }
  m.toEnd();
  m.atBof = false;
  return {};
}

Failure Table::locateDate(Date d) {
  return impl_->locateDate(d);
}

}  // namespace tavo3
