#include "platform/clock.h"

#include "platform/stop_signals.h"

namespace platform {

void SystemClock::Sleep(std::chrono::milliseconds duration) {
  // A stop ends the pause at once, and the run with it.
  if (!SleepUnlessStopped(duration)) ThrowIfStopped();
}

std::chrono::milliseconds SystemClock::Elapsed() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::system_clock::time_point SystemClock::UniversalNow() { return std::chrono::system_clock::now(); }

int WeekDayOf(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / static_cast<unsigned>(month) / static_cast<unsigned>(day)};
  return static_cast<int>(weekday{date}.c_encoding()) + 1;  // c_encoding: Sunday = 0
}

}  // namespace platform
