// Rows of an export written on several cores: the bookings are cut into
// pieces, each piece's text is made on a core of its own, and the texts are
// handed on in order, so the output is byte for byte what one pass writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace tavo3::exporter {

// Bookings per piece: enough that a piece outweighs its thread, few enough
// that a round of pieces stays a few MB of text.
inline constexpr std::uint32_t kRowsPerPiece = 1 << 15;

// Calls `part(piece, from, to, text)` for the pieces [from, to) of [0,
// count), several at once (`part` must only read what they share, and write
// `text` and what belongs to its `piece`), and `emit(piece, from, text)` for
// each in order on this thread. The first exception in order is raised here
// after the pieces before it were emitted.
template <class Part, class Emit>
void inOrder(std::uint32_t count, const Part& part, const Emit& emit) {
  const std::size_t pieces = (std::size_t(count) + kRowsPerPiece - 1) / kRowsPerPiece;
  const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::string> texts(cores);
  std::vector<std::exception_ptr> failed(cores);
  for (std::size_t first = 0; first < pieces; first += cores) {
    const std::size_t round = std::min(cores, pieces - first);
    const auto run = [&](std::size_t i) {
      const std::size_t piece = first + i;
      const auto from = static_cast<std::uint32_t>(piece * kRowsPerPiece);
      const auto to = static_cast<std::uint32_t>(
          std::min<std::size_t>(count, from + std::size_t(kRowsPerPiece)));
      texts[i].clear();
      failed[i] = nullptr;
      try {
        part(piece, from, to, texts[i]);
      } catch (...) {
        failed[i] = std::current_exception();
      }
    };
    {
      std::vector<std::jthread> pool;  // joined on leaving, whatever happened
      for (std::size_t i = 1; i < round; ++i)
        pool.emplace_back(run, i);
      run(0);
    }
    for (std::size_t i = 0; i < round; ++i) {
      if (failed[i]) std::rethrow_exception(failed[i]);
      emit(first + i, static_cast<std::uint32_t>((first + i) * kRowsPerPiece), texts[i]);
    }
  }
}

}  // namespace tavo3::exporter
