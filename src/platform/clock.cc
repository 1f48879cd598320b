/*
 * Implements the host-independent parts of the clock: the system clock's stop-aware pause, its
 * monotonic and Unix-time readings, and calendar helpers built on std::chrono's civil calendar.
 * DateOf and DaysAfter both set the week day through WeekDayOf, so every date they return carries
 * a consistent week day.
 */
#include "platform/clock.h"

#include <ctime>

#include "platform/stop_signals.h"

namespace platform {

void SystemClock::Sleep(std::chrono::milliseconds duration) {
  // A stop ends the pause at once, and the run with it.
  if (!SleepUnlessStopped(duration)) ThrowIfStopped();
}

std::chrono::milliseconds SystemClock::Elapsed() {
  // steady_clock's epoch is unspecified, so only the difference of two readings means anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::system_clock::time_point SystemClock::UniversalNow() { return std::chrono::system_clock::now(); }

int WeekDayOf(int year, int month, int day) {
  using namespace std::chrono;
  // For 2010/3/1, a Monday, c_encoding gives 1 and the result is 2, kMonday.
  const sys_days date{std::chrono::year{year} / static_cast<unsigned>(month) / static_cast<unsigned>(day)};
  return static_cast<int>(weekday{date}.c_encoding()) + 1;  // c_encoding: Sunday = 0
}

LocalTime DateOf(int year, int month, int day) {
  return {.year = year, .month = month, .day = day, .week_day = WeekDayOf(year, month, day)};
}

LocalTime DaysAfter(const LocalTime& date, int days) {
  using namespace std::chrono;
  // sys_days rolls over month and year ends (31.01.2010 plus 1 gives 01.02.2010); the hour and
  // finer fields of `date` are dropped.
  const year_month_day later{sys_days{std::chrono::year{date.year} / static_cast<unsigned>(date.month) /
                                      static_cast<unsigned>(date.day)} +
                             std::chrono::days{days}};
  return DateOf(static_cast<int>(later.year()), static_cast<int>(static_cast<unsigned>(later.month())),
                static_cast<int>(static_cast<unsigned>(later.day())));
}

std::chrono::system_clock::time_point UniversalTimeOf(const LocalTime& moment) {
  std::tm local{};
  local.tm_year = moment.year - 1900;
  local.tm_mon = moment.month - 1;
  local.tm_mday = moment.day;
  local.tm_hour = moment.hour;
  local.tm_min = moment.minute;
  local.tm_sec = moment.second;
  local.tm_isdst = -1;  // as the time zone has it on that day
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

const char* WeekDayName(int week_day) {
  static constexpr const char* kNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // The range test keeps the index inside the seven names; kSunday is 1, so index 0 is Sunday.
  return week_day >= kSunday && week_day <= kSaturday ? kNames[week_day - 1] : "?";
}

}  // namespace platform
