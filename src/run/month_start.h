#pragma once
// The month start falls on the 10th; a 10th that does not run (a weekend, a holiday) has no run,
// so that month has neither the month-start insert nor the reset of the phase flag.

#include <optional>

#include "platform/clock.h"
#include "run/day_kind.h"

namespace run {

// When `day` is the last day that runs before its month's 10th and that 10th does not run: the
// 10th's kind; otherwise none.
std::optional<KindOfDay> TenthOffAhead(const platform::LocalTime& day, const Calendar& calendar);

}  // namespace run
