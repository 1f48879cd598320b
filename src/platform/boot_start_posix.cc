/*
 * Reads from the environment when systemd's timer elapsed. The start counts as a boot start when
 * that local time falls outside the five minutes from run_time.
 */
#include "platform/boot_start.h"

#include <time.h>

#include <cstdlib>

namespace platform {
namespace {

constexpr std::chrono::minutes kDailyStartWindow{5};
constexpr std::chrono::minutes kDay{24 * 60};

}  // namespace

bool StartedAtBoot(std::chrono::minutes run_time) {
  const char* elapsed = std::getenv("TRIGGER_TIMER_REALTIME_USEC");
  if (elapsed == nullptr) return false;
  char* end = nullptr;
  const long long microseconds = std::strtoll(elapsed, &end, 10);
  // A value that is empty or has trailing text is not a boot start.
  if (end == elapsed || *end != '\0') return false;
  const time_t seconds = static_cast<time_t>(microseconds / 1000000);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return false;
  // Minutes after run_time, across midnight where run_time is late in the day.
  const std::chrono::minutes after_run_time =
      (std::chrono::minutes(local.tm_hour * 60 + local.tm_min) - run_time + kDay) % kDay;
  return after_run_time >= kDailyStartWindow;
}

}  // namespace platform
