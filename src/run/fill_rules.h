#pragma once
// The small rules of the daily fill, which the day's decision (day_decision.h) combines: which
// way a day's fill goes and the second pass's quota. What kind of day a date is, and the limits
// of its week day, are the day's kind (day_kind.h).

#include <cstdint>
#include <string>

#include "run/fill_path.h"

namespace run {

// The month start falls on the 10th.
inline constexpr int kMonthStartDay = 10;
// The second pass spreads the previous list over the days up to and including the 22nd.
inline constexpr int kLastQuotaDay = 22;

// Whether a fill on `day_of_month` resets the flag to "0" and may start the month.
bool IsMonthStartDay(int day_of_month);
// Whether, on the month-start day, `remaining` users of the previous list make the month-start
// insert run in place of the top-up.
bool StartsTheMonth(std::int64_t remaining);

// The top-up a flag value leads to: kFirstPass for "0", kSecondPass for "1", kNoTopUp otherwise.
FillPath TopUpPath(const std::string& flag_value);
// Whether a first pass that leaves `remaining` users of the previous list switches to the second.
bool EndsTheFirstPass(std::int64_t remaining);

// The second pass's divisor: the days left up to the 22nd, both included (22 on the 1st, 1 on the
// 22nd); 0 on the 23rd; after it the difference wraps to 65535 down to 65528.
std::uint16_t QuotaDivisor(int day_of_month);
// Whether `divisor` leaves no day up to the 22nd: from the 23rd on.
bool IsPastTheQuotaDays(std::uint16_t divisor);
// The 'L' quota for `remaining` users and `divisor`: their share of the day, at most 1000; 0 when
// no day is left.
std::int64_t Quota(std::int64_t remaining, std::uint16_t divisor);

}  // namespace run
