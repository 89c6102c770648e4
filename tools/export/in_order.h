// Rows of an export made on several cores: the bookings are cut into
// pieces, each piece's rows are made on a core of its own, and the pieces
// are handed on in order, so the output is byte for byte what one pass
// writes. The next round of pieces is made while this one is handed on.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace tavo3::exporter {

// Bookings per piece: enough that a piece outweighs its thread, few enough
// that two rounds of pieces stay a few MB.
inline constexpr std::uint32_t kRowsPerPiece = 1 << 13;

inline std::size_t piecesOf(std::uint32_t count) {
  return (std::size_t(count) + kRowsPerPiece - 1) / kRowsPerPiece;
}

// Calls `part(piece, from, to, made)` for the pieces [from, to) of [0,
// count), several at once (`part` must only read what they share, and write
// `made` and what belongs to its `piece`), and `emit(piece, from, made)`
// for each in order on this thread. The first exception in order is raised
// here after the pieces before it were emitted.
template <class Made = std::string, class Part, class Emit>
void inOrder(std::uint32_t count, const Part& part, const Emit& emit) {
  const std::size_t pieces = piecesOf(count);
  const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  struct Round {
    std::vector<Made> made;
    std::vector<std::exception_ptr> failed;
  };
  std::array<Round, 2> rounds;
  for (Round& r : rounds) {
    r.made.resize(cores);
    r.failed.resize(cores);
  }
  // Makes the round of pieces from `first` on, on several cores.
  const auto make = [&](Round& r, std::size_t first) {
    const std::size_t n = std::min(cores, pieces - first);
    const auto run = [&](std::size_t i) {
      const std::size_t piece = first + i;
      const auto from = static_cast<std::uint32_t>(piece * kRowsPerPiece);
      const auto to = static_cast<std::uint32_t>(
          std::min<std::size_t>(count, std::size_t(from) + kRowsPerPiece));
      r.made[i] = Made{};
      r.failed[i] = nullptr;
      try {
        part(piece, from, to, r.made[i]);
      } catch (...) {
        r.failed[i] = std::current_exception();
      }
    };
    std::vector<std::jthread> pool;  // joined on leaving, whatever happened
    for (std::size_t i = 1; i < n; ++i)
      pool.emplace_back(run, i);
    run(0);
  };
  if (pieces == 0) return;
  make(rounds[0], 0);
  for (std::size_t first = 0, turn = 0; first < pieces; first += cores, turn ^= 1) {
    Round& now = rounds[turn];
    const std::size_t next = first + cores;
    std::jthread ahead;
    if (next < pieces) ahead = std::jthread([&, next] { make(rounds[turn ^ 1], next); });
    for (std::size_t i = 0; i < std::min(cores, pieces - first); ++i) {
      if (now.failed[i]) std::rethrow_exception(now.failed[i]);  // `ahead` joins first
      emit(first + i, static_cast<std::uint32_t>((first + i) * kRowsPerPiece), now.made[i]);
    }
  }
}

}  // namespace tavo3::exporter
