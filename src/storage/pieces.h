// Passes over a whole table at start (reading the file, the keys and
// groups, checking the index) split into pieces worked on by a few threads
// at once: a million bookings are tens of megabytes, and one core alone
// copies and faults them in slower than a start should take.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace tavo3 {

// How many pieces `n` items make when no piece is smaller than `minPiece`
// (at least 1, at most one per core and 16). Books of ten million bookings
// started 5 to 25 % faster on 15 cores than on 8 (on a shared machine); a
// million make only seven pieces.
inline std::size_t pieceCount(std::size_t n, std::size_t minPiece) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t most = std::min<std::size_t>(cores, 16);
  return std::clamp<std::size_t>(minPiece ? n / minPiece : 1, 1, most);
}

// Where piece `i` of `pieces` pieces of [0, n) begins (i == pieces: n).
inline std::size_t pieceBegin(std::size_t n, std::size_t pieces, std::size_t i) {
  return n / pieces * i + std::min(i, n % pieces);
}

// Calls work(piece, begin, end) for each of pieceCount(n, minPiece) pieces
// of [0, n), in order and without gaps, each on its own thread (the first
// on the calling one), and returns when all are done. Where a thread cannot
// be started its piece runs here. `work` must not throw.
template <class Work>
void forEachPiece(std::size_t n, std::size_t minPiece, Work&& work) {
  const std::size_t pieces = pieceCount(n, minPiece);
  auto begin = [&](std::size_t i) { return pieceBegin(n, pieces, i); };
  std::vector<std::thread> threads;
  threads.reserve(pieces);
  std::vector<std::size_t> inline_;
  for (std::size_t i = 1; i < pieces; ++i) {
    try {
      threads.emplace_back([&work, i, b = begin(i), e = begin(i + 1)] { work(i, b, e); });
    } catch (const std::system_error&) {
      inline_.push_back(i);
    }
  }
  work(std::size_t{0}, begin(0), begin(1));
  for (std::size_t i : inline_)
    work(i, begin(i), begin(i + 1));
  for (std::thread& t : threads)
    t.join();
}

}  // namespace tavo3
