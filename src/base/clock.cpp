// The machine's clock in local time: today's date for bookings and reports,
// hundredths since midnight for the timed key waits.
#include "base/clock.h"

#include <ctime>

namespace tavo3 {

namespace {

std::tm localNow(long* nanos) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  if (nanos) *nanos = ts.tv_nsec;
  return tm;
}

}  // namespace

Date SystemClock::today() const {
  std::tm tm = localNow(nullptr);
  auto d = Date::fromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return d ? *d : Date();
}

long SystemClock::hundredths() const {
  long nanos = 0;
  std::tm tm = localNow(&nanos);
  // A leap second (tm_sec 60) must not step past the end of the day.
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  return tm.tm_hour * 360000L + tm.tm_min * 6000L + sec * 100L + nanos / 10000000L;
}

}  // namespace tavo3
