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

}  // namespace
}  // namespace platform
