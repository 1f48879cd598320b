#pragma once
// The start the host's boot makes (the timer's OnBootSec=, the task's boot trigger) stands in for
// the day's own start that a host down or killed missed or did not finish: it runs only when that
// start would still have the day to do. Any other start (the scheduler's at run_time, one by hand or
// by cron) runs whatever the day, as the job it replaces did.

#include <chrono>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "run/day_kind.h"
#include "run/day_record.h"

namespace run {

// Why a start at boot at `now`, on a day of kind `today`, has nothing to do given the record the
// working folder holds (none: no day recorded yet): "15.12.2026 falls on a Saturday", "the run of
// 15.12.2026 is done"; "" when it is due: a day that runs, at or after `run_time`, not done.
std::string WhyABootStartIsNotDue(const std::optional<DayRecord>& record, const KindOfDay& today,
                                  const platform::LocalTime& now, std::chrono::minutes run_time);

}  // namespace run
