#pragma once
// The clock the run reads: local date and time, and pausing. Injected so tests can run any day.

#include <chrono>

namespace platform {

// The week days as LocalTime::week_day numbers them.
inline constexpr int kSunday = 1;
inline constexpr int kMonday = 2;
inline constexpr int kTuesday = 3;
inline constexpr int kWednesday = 4;
inline constexpr int kThursday = 5;
inline constexpr int kFriday = 6;
inline constexpr int kSaturday = 7;

// A moment of the host's local calendar, to the millisecond.
struct LocalTime {
  int year = 0;
  int month = 0;        // 1..12
  int day = 0;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
  int week_day = 0;     // 1 = Sunday .. 7 = Saturday

  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date and time.
  virtual LocalTime Now() = 0;
  // Pauses the run for the given time; the system clock's pause ends at a stop, throwing Stopped.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  // A reading for measuring how long something took: it never goes back, as the calendar may.
  virtual std::chrono::milliseconds Elapsed() = 0;
  // The moment as the rest of the world counts it (Unix time), for timestamps read by monitoring.
  virtual std::chrono::system_clock::time_point UniversalNow() = 0;
};

// The host's real clock in its local time zone.
class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  void Sleep(std::chrono::milliseconds duration) override;
  std::chrono::milliseconds Elapsed() override;
  std::chrono::system_clock::time_point UniversalNow() override;
};

// The week day (1 = Sunday .. 7 = Saturday) of a date of the proleptic Gregorian calendar.
int WeekDayOf(int year, int month, int day);

// The start of a date, its week day set.
LocalTime DateOf(int year, int month, int day);

// The date `days` after (or, negative, before) the date of `date`, its week day set.
LocalTime DaysAfter(const LocalTime& date, int days);

// The moment `moment` of the host's local calendar (to the second) as the rest of the world counts
// it, by the host's time zone and its daylight saving rules.
std::chrono::system_clock::time_point UniversalTimeOf(const LocalTime& moment);

// "Sunday" .. "Saturday" of a week day 1 .. 7; "?" for any other number.
const char* WeekDayName(int week_day);

}  // namespace platform
