#include "platform/clock.h"

#include <thread>

namespace platform {

void SystemClock::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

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
