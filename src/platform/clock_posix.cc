/*
 * Reads the POSIX host's local time with clock_gettime and localtime_r, which fills a caller-owned
 * tm rather than a shared static one, and maps its fields to LocalTime, taking milliseconds from
 * the nanosecond part.
 */
#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <stdexcept>

#include "platform/failure.h"

namespace platform {

LocalTime SystemClock::Now() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) throw Failure("cannot read the system clock");
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr) throw Failure("cannot convert the system clock to local time");
  LocalTime moment;
  moment.year = local.tm_year + 1900;
  moment.month = local.tm_mon + 1;
  moment.day = local.tm_mday;
  moment.hour = local.tm_hour;
  moment.minute = local.tm_min;
  moment.second = std::min(local.tm_sec, 59);  // a leap second reads as the last regular one
  moment.millisecond = static_cast<int>(now.tv_nsec / 1'000'000);
  moment.week_day = local.tm_wday + 1;  // tm_wday counts from Sunday = 0
  return moment;
}

}  // namespace platform
