#pragma once
// The working days around a start, as the metrics show them for the alert on a working day missed:
// the last one done, when the first one not done is due, and those missed in the week before.

#include <chrono>
#include <optional>
#include <vector>

#include "run/day_history.h"
#include "run/run_settings.h"

namespace run {

struct WorkingDaysFigures {
  std::optional<std::chrono::system_clock::time_point> last_done;  // the start of that day
  std::chrono::system_clock::time_point next_due;                   // that day at [calendar] run_time
  std::vector<KindOfDay> missed;                                    // oldest first
  std::chrono::seconds overdue_after{0};  // after its due time, a working day not done is overdue
};

// The figures for a start at `now`, from the history and the day record the folder holds.
WorkingDaysFigures ReviewWorkingDaysAt(const std::vector<DayRecord>& history, const std::optional<DayRecord>& record,
                                       const RunSettings& settings, const platform::LocalTime& now);

}  // namespace run
