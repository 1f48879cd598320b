#include "run/month_start.h"

#include "run/fill_rules.h"

namespace run {

std::optional<KindOfDay> TenthOffAhead(const platform::LocalTime& day, const Calendar& calendar) {
  if (day.day >= kMonthStartDay) return std::nullopt;
  for (int next = day.day + 1; next <= kMonthStartDay; ++next) {
    const KindOfDay kind = KindOf(platform::DateOf(day.year, day.month, next), calendar);
    if (kind.Runs()) return std::nullopt;  // a day that runs comes first: this run is not the last one
    if (next == kMonthStartDay) return kind;
  }
  return std::nullopt;
}

}  // namespace run
