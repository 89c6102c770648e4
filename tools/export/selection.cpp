// The export's selection of bookings and its progress line.
#include "selection.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tavo3::exporter {

// Filters bookings by deletion mark, date range and source, and draws a throttled progress line;
// an undated booking fails a start date but passes an end date.
bool Selection::takes(const StoredBooking& b) const {
  if (b.deleted && !withDeleted) return false;
  if (from && (b.date.empty() || b.date < *from)) return false;
  if (to && !b.date.empty() && b.date > *to) return false;
  if (!sources.empty() && std::find(sources.begin(), sources.end(), b.source) == sources.end())
    return false;
  return true;
}

Progress::Progress(std::uint32_t total)
    : total_(total),
      terminal_(::isatty(2) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {
}

Progress::~Progress() {
  if (shown_) std::fprintf(stderr, "\r%60s\r", "");
}

void Progress::show(std::uint32_t done) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // Quiet for the first second, then at most five updates a second.
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
    return;
  last_ = now;
  shown_ = true;
  // Widened first, because in 32 bits done * 100 would overflow from 42,949,673 bookings on.
  const unsigned pct = total_ == 0 ? 100 : unsigned(std::uint64_t(done) * 100 / total_);
  std::fprintf(stderr, "\rExport: %u %% (%u von %u Buchungen)", pct, done, total_);
}

}  // namespace tavo3::exporter
