// Clock: the platform seam for the date and time of day. The real one reads
// the machine's local time; tests use a virtual clock.
#pragma once

#include "base/date.h"

namespace tavo3 {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date today() const = 0;
  // Hundredths of a second since midnight (0 .. 8639999).
  virtual long hundredths() const = 0;
};

// The real clock of the machine (local time).
class SystemClock : public Clock {
 public:
  Date today() const override;
  long hundredths() const override;
};

}  // namespace tavo3
