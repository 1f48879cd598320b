#include "run/working_days.h"

namespace run {

WorkingDaysFigures ReviewWorkingDaysAt(const std::vector<DayRecord>& history, const std::optional<DayRecord>& record,
                                       const RunSettings& settings, const platform::LocalTime& now) {
  const WorkingDays review = ReviewWorkingDays(history, record, settings.calendar.listed, now);
  WorkingDaysFigures figures;
  if (review.last_done) figures.last_done = platform::UniversalTimeOf(*review.last_done);
  platform::LocalTime due = review.next_due;
  const auto minutes = settings.calendar.run_time.count();
  due.hour = static_cast<int>(minutes / 60);
  due.minute = static_cast<int>(minutes % 60);
  figures.next_due = platform::UniversalTimeOf(due);
  figures.missed = review.missed;
  // A working day is overdue once its run's wait could have ended: without a limit, a day after.
  figures.overdue_after = settings.campaign.wait_limit.count() > 0 ? settings.campaign.wait_limit
                                                                   : std::chrono::seconds(std::chrono::hours(24));
  return figures;
}

}  // namespace run
