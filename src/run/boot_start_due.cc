#include "run/boot_start_due.h"

#include <fmt/format.h>

#include "platform/date_time_text.h"
#include "run/day_state.h"

namespace run {

std::string WhyABootStartIsNotDue(const std::optional<DayRecord>& record, const KindOfDay& today,
                                  const platform::LocalTime& now, std::chrono::minutes run_time) {
  const std::string date = platform::DateText(now);
  if (!today.Runs()) return fmt::format("{} {}", date, DayOffText(today));
  if (std::chrono::minutes(now.hour * 60 + now.minute) < run_time) {
    return fmt::format("the run of {} is not due before {:02}:{:02} ([calendar] run_time), when the timer starts it",
                       date, run_time.count() / 60, run_time.count() % 60);
  }
  const StartPlan plan = WhatAStartDoes(record, date, true, false);
  // A switch the day decided and did not finish is still work, though the day counts as done.
  if (plan.today == TodayAction::kNothing && plan.recorded == RecordedDayAction::kNone) {
    return fmt::format("the run of {} is done", date);
  }
  return "";
}

}  // namespace run
