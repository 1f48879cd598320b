#include "run/month_start.h"

#include "run/fill_rules.h"

namespace run {

std::optional<int> WeekendTenthAhead(const platform::LocalTime& day) {
  if (day.day >= kMonthStartDay) return std::nullopt;
  for (int next = day.day + 1; next <= kMonthStartDay; ++next) {
    const int week_day = platform::WeekDayOf(day.year, day.month, next);
    if (!IsWeekend(week_day)) return std::nullopt;  // a working day comes first: this run is not the last one
    if (next == kMonthStartDay) return week_day;
  }
  return std::nullopt;
}

}  // namespace run
