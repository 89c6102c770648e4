// The booking generator: a deterministic EA.DBF of N bookings, its date
// index EADAT.NTX and a DAT.MEM naming every source, written through the
// program's own table engine and amount computation. It never overwrites a
// booking table or a system data file that already exists.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/date.h"
#include "books/system_data.h"

namespace tavo3::gen {

// Shares of the eight sources (QUELLE 1..8) in bookings per 10,000.
inline constexpr std::array<int, kSources.size()> kSourceShares{3000, 1200, 60,  2800,
                                                                1500, 800,  440, 200};

// The source with the smallest share (the sparsest folder).
constexpr int sparsestSource() {
  int best = 0;
  for (int q = 1; q < kSources.size(); ++q)
    if (kSourceShares[q] < kSourceShares[best]) best = q;
  return best + 1;
}

struct Stats {
  std::uint32_t bookings = 0;
  std::array<std::uint32_t, kSources.size()> perSource{};
  std::uint32_t income = 0, expense = 0, internal = 0;
  std::array<std::uint32_t, kRateCount> perSelector{};
  Date first, last;  // earliest and latest booking date
};

// The system data the generated DAT.MEM holds: all eight sources named,
// rates 0, 7 and 19, KZAEHL 0.
SystemData generatedSystemData();

// The order in which the bookings are appended. NearlySorted: in date order,
// one in twenty entered up to a month late. Shuffled: the same dates in
// random order, as a shop that enters old receipts whenever they turn up.
enum class AppendOrder { NearlySorted, Shuffled };

// Writes EA.DBF, EADAT.NTX and DAT.MEM into `dir` (created when missing).
// The bookings span the ten years that end on `end`; the same `count`, `end`
// and `order` always give the same records. Throws std::runtime_error when
// `dir` already holds EA.DBF or DAT.MEM, or when a file cannot be written.
Stats generate(const std::string& dir, std::uint32_t count, Date end,
               AppendOrder order = AppendOrder::NearlySorted);

}  // namespace tavo3::gen
