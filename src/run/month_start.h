#pragma once
// The month start falls on the 10th; a 10th on a Saturday or Sunday has no run, so that month has
// neither the month-start insert nor the reset of the phase flag.

#include <optional>

#include "platform/clock.h"

namespace run {

inline constexpr int kMonthStartDay = 10;

// When `day` is the last working day before its month's 10th and that 10th falls on a weekend:
// the 10th's week day (platform::kSaturday or platform::kSunday); otherwise none.
std::optional<int> WeekendTenthAhead(const platform::LocalTime& day);

}  // namespace run
