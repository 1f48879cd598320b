#pragma once
// The small rules of the daily fill, which the day's decision (day_decision.h) combines: which
// days run, which way a day's fill goes, the limit lines it sets and the second pass's quota.

#include <cstdint>
#include <string>

#include "run/month_start.h"
#include "run/day_decision.h"

namespace run {

// Whether `week_day` is a Saturday or a Sunday: the run writes its two log lines and nothing else.
bool IsWeekend(int week_day);

// Whether a fill on `day_of_month` resets the flag to "0" and may start the month.
bool IsMonthStartDay(int day_of_month);
// Whether, on the month-start day, `remaining` users of the previous list make the month-start
// insert run in place of the top-up.
bool StartsTheMonth(std::int64_t remaining);

// The top-up a flag value leads to: kFirstPass for "0", kSecondPass for "1", kNoTopUp otherwise.
FillPath TopUpPath(const std::string& flag_value);
// Whether a first pass that leaves `remaining` users of the previous list switches to the second.
bool EndsTheFirstPass(std::int64_t remaining);

// The number of rows the call list may grow to on `week_day`: 18000 on Friday, 6000 otherwise.
std::int64_t ListLimit(int week_day);
// The limit line that lets the call list grow to ListLimit(week_day).
std::string TotalLimit(int week_day);

// The second pass's divisor: the days left up to the 22nd, both included (22 on the 1st, 1 on the
// 22nd); 0 on the 23rd; after it the difference wraps to 65535 down to 65528.
std::uint16_t QuotaDivisor(int day_of_month);
// The 'L' quota for `remaining` users and `divisor`: their share of the day, at most 1000; 0 when
// no day is left.
std::int64_t Quota(std::int64_t remaining, std::uint16_t divisor);
// The limit line of the 'L' insert for `quota` ("where rownum <=250").
std::string QuotaLimit(std::int64_t quota);

}  // namespace run
