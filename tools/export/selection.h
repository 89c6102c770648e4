// Which bookings an export takes (period, sources, deleted ones) and the
// progress line that a long export shows on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book.h"

namespace tavo3::exporter {

struct Selection {
  std::optional<Date> from, to;  // inclusive
  std::vector<int> sources;      // empty: all
  bool withDeleted = false;

  // A booking without a date lies before every period, as in the program's
  // date order; it is taken only when no start is given.
  bool takes(const StoredBooking& b) const;
};

// "Export: 41 % (412000 von 1000000 Buchungen)" on standard error, rewritten
// in place, only when standard error is a terminal and the export has run
// for more than a second; removed at the end.
class Progress {
 public:
  explicit Progress(std::uint32_t total);
  ~Progress();
  void at(std::uint32_t done) {
    if ((done & 0x3FFF) == 0) show(done);
  }

 private:
  void show(std::uint32_t done);
  std::uint32_t total_;
  bool terminal_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace tavo3::exporter
