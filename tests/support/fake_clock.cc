/*
 * A test clock holding one instant, set from calendar fields, that moves only when read or slept.
 * Each Now() reports the instant as local time, then advances it 1 ms. Sleep advances it by the
 * duration, counts the call and passes the count to on_sleep. Elapsed and UniversalNow give the
 * same instant since the epoch, so local and universal time coincide.
 */
#include "support/fake_clock.h"

namespace test_support {

FakeClock::FakeClock(int year, int month, int day, int hour, int minute, int second) {
  Set(year, month, day, hour, minute, second);
}

void FakeClock::Set(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  now_ = sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) + seconds(second);
}

platform::LocalTime FakeClock::Now() {
  using namespace std::chrono;
  const auto days = floor<std::chrono::days>(now_);
  const year_month_day date(days);
  const hh_mm_ss time(now_ - days);
  platform::LocalTime moment;
  moment.year = static_cast<int>(date.year());
  moment.month = static_cast<int>(static_cast<unsigned>(date.month()));
  moment.day = static_cast<int>(static_cast<unsigned>(date.day()));
  moment.hour = static_cast<int>(time.hours().count());
  moment.minute = static_cast<int>(time.minutes().count());
  moment.second = static_cast<int>(time.seconds().count());
  moment.millisecond = static_cast<int>(time.subseconds().count());
  // c_encoding counts Sunday as 0, so here Sunday is 1 and Saturday 7.
  moment.week_day = static_cast<int>(weekday(days).c_encoding()) + 1;
  // Successive reads without a Set between them show different moments.
  now_ += milliseconds(1);
  return moment;
}

std::chrono::milliseconds FakeClock::Elapsed() { return now_.time_since_epoch(); }

std::chrono::system_clock::time_point FakeClock::UniversalNow() {
  return std::chrono::system_clock::time_point(now_.time_since_epoch());
}

void FakeClock::Sleep(std::chrono::milliseconds duration) {
  now_ += duration;
  ++sleeps_;
  if (on_sleep) on_sleep(sleeps_);
}

}  // namespace test_support
