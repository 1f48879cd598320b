#include "platform/clock.h"

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

struct WeekDayCase {
  int year, month, day;
  int week_day;
};

TEST(WeekDayOf, KnownDates) {
  const WeekDayCase cases[] = {
      {2026, 12, 12, 7},  // Saturday
      {2010, 3, 1, 2},    // Monday
      {2024, 2, 29, 5},   // Thursday, leap day
      {2024, 3, 3, 1},    // Sunday
      {2000, 1, 1, 7},    // Saturday, century leap year
      {1900, 3, 1, 5},    // Thursday, after a century year without 29 February
      {1970, 1, 1, 5},    // Thursday
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WeekDayOf(c.year, c.month, c.day), c.week_day) << c.year << "-" << c.month << "-" << c.day;
  }
}

#ifndef _WIN32
// Sets TZ for the test's lifetime.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(SystemClock, NowIsLocalTimeToTheMillisecond) {
  using namespace std::chrono;
  TimeZone zone("XYZ-3");  // three hours east of UTC, no daylight saving
  const auto before = floor<milliseconds>(system_clock::now());
  const LocalTime now = SystemClock().Now();
  const auto after = floor<milliseconds>(system_clock::now());

  const auto local = sys_days{year{now.year} / now.month / now.day} + hours{now.hour} + minutes{now.minute} +
                     seconds{now.second} + milliseconds{now.millisecond};
  EXPECT_GE(local - hours{3}, before);
  EXPECT_LE(local - hours{3}, after);
  EXPECT_EQ(now.week_day, WeekDayOf(now.year, now.month, now.day));
}
#else
// A Windows process takes its time zone when it starts; scripts/lib/windows.sh starts the tests
// three hours east of UTC (TZ=XYZ-3), and the C runtime reads that TZ on its own.
TEST(SystemClock, NowIsLocalTimeToTheSecond) {
  using namespace std::chrono;
  // The C runtime's local time of the same second, taken on both sides of the reading.
  auto crt_local = [] {
    const __time64_t now = _time64(nullptr);
    tm local{};
    _localtime64_s(&local, &now);
    return sys_days{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday} + hours{local.tm_hour} +
           minutes{local.tm_min} + seconds{local.tm_sec};
  };
  const auto before = crt_local();
  const LocalTime now = SystemClock().Now();
  const auto after = crt_local();

  const auto local = sys_days{year{now.year} / now.month / now.day} + hours{now.hour} + minutes{now.minute} +
                     seconds{now.second};
  EXPECT_GE(local, before);
  EXPECT_LE(local, after);
  EXPECT_EQ(now.week_day, WeekDayOf(now.year, now.month, now.day));
}
#endif

}  // namespace
}  // namespace platform
