/*
 * Reads the Windows host's local time with GetLocalTime, whose SYSTEMTIME already carries
 * milliseconds and a Sunday-based week day, and copies it field by field.
 */
#include "platform/clock.h"

#include <windows.h>

namespace platform {

LocalTime SystemClock::Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  LocalTime moment;
  moment.year = local.wYear;
  moment.month = local.wMonth;
  moment.day = local.wDay;
  moment.hour = local.wHour;
  moment.minute = local.wMinute;
  moment.second = local.wSecond;
  moment.millisecond = local.wMilliseconds;
  moment.week_day = local.wDayOfWeek + 1;  // wDayOfWeek counts from Sunday = 0
  return moment;
}

}  // namespace platform
