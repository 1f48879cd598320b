#include "run/month_start.h"

namespace run {

std::optional<int> WeekendTenthAhead(const platform::LocalTime& day) {
  if (day.day >= kMonthStartDay) return std::nullopt;
  for (int next = day.day + 1; next <= kMonthStartDay; ++next) {
    const int week_day = platform::WeekDayOf(day.year, day.month, next);
    const bool weekend = week_day == platform::kSaturday || week_day == platform::kSunday;
    if (!weekend) return std::nullopt;  // a working day comes first: this run is not the last one
    if (next == kMonthStartDay) return week_day;
  }
  return std::nullopt;
}

}  // namespace run
