#pragma once
// A clock for tests: stands at a given moment, advances by a fixed step on every reading and by
// the slept time on every pause, and can act on each pause (to insert a control mark, say).

#include <chrono>
#include <functional>

#include "platform/clock.h"

namespace test_support {

class FakeClock final : public platform::Clock {
 public:
  // At `year-month-day hour:minute:second`, local time.
  FakeClock(int year, int month, int day, int hour = 8, int minute = 30, int second = 0);

  platform::LocalTime Now() override;
  void Sleep(std::chrono::milliseconds duration) override;
  // Time since the clock's epoch: it moves as readings and pauses move the clock.
  std::chrono::milliseconds Elapsed() override;
  // The clock's local reading taken as Unix time, without moving the clock.
  std::chrono::system_clock::time_point UniversalNow() override;

  void Set(int year, int month, int day, int hour = 8, int minute = 30, int second = 0);
  // Called after each pause with the number of pauses so far.
  std::function<void(int)> on_sleep;
  int sleeps() const { return sleeps_; }

 private:
  std::chrono::sys_time<std::chrono::milliseconds> now_;
  int sleeps_ = 0;
};

}  // namespace test_support
