// Vectors of one element per record (the index entries, the keys, the
// groups). Two things matter at a million records:
//  - room for the bookings to come: without it the first booking after a
//    start moves every one of them into a new block twice the size (copying
//    megabytes and faulting in fresh pages while the user waits). Room that
//    is never used is address space only: its pages are not touched;
//  - new elements are left as the memory holds them: each such vector is
//    filled right after it is sized, in pieces at once, and zeroing it first
//    would touch (and fault in) all its pages on one core.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tavo3 {

template <class T>
struct FillLater : std::allocator<T> {
  using value_type = T;
  FillLater() = default;
  template <class U>
  FillLater(const FillLater<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = FillLater<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Elements that resize() adds are unset: fill every one before reading it.
template <class T>
using RecordVector = std::vector<T, FillLater<T>>;

inline std::size_t withHeadroom(std::size_t n) {
  return n + n / 8 + 1024;
}

// `v` holds `n` elements (the new ones unset) and room for more.
template <class V>
void resizeWithHeadroom(V& v, std::size_t n) {
  if (v.capacity() < n) {
    V fresh;
    fresh.reserve(withHeadroom(n));
    fresh.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), n)));
    v.swap(fresh);
  }
  v.resize(n);
}

}  // namespace tavo3
