#include "run/fill_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "platform/clock.h"

namespace run {
namespace {

constexpr std::int64_t kMonthStartMinimum = 6000;  // remaining users that make the month start
constexpr std::int64_t kQuotaCap = 1000;
// The 'L' quota spreads the remaining users over the days up to the 22nd. On the 23rd no day is
// left (the divisor is 0), so nothing more is due from the previous list, as on the days after.
constexpr std::int64_t kQuotaOnThe23rd = 0;

// Friday's run fills the list for the weekend as well.
bool HasFridayLimit(int week_day) { return week_day == platform::kFriday; }

}  // namespace

bool IsWeekend(int week_day) { return week_day == platform::kSaturday || week_day == platform::kSunday; }

bool IsMonthStartDay(int day_of_month) { return day_of_month == kMonthStartDay; }

bool StartsTheMonth(std::int64_t remaining) { return remaining >= kMonthStartMinimum; }

FillPath TopUpPath(const std::string& flag_value) {
  if (flag_value == kFirstPassFlag) return FillPath::kFirstPass;
  if (flag_value == kSecondPassFlag) return FillPath::kSecondPass;
  return FillPath::kNoTopUp;
}

bool EndsTheFirstPass(std::int64_t remaining) { return remaining == 0; }

std::int64_t ListLimit(int week_day) { return HasFridayLimit(week_day) ? 18000 : 6000; }

std::string TotalLimit(int week_day) {
  return HasFridayLimit(week_day) ? campaign_db::kFridayLimit : campaign_db::kWeekdayLimit;
}

std::uint16_t QuotaDivisor(int day_of_month) { return static_cast<std::uint16_t>(23 - day_of_month); }

std::int64_t Quota(std::int64_t remaining, std::uint16_t divisor) {
  return divisor == 0 ? kQuotaOnThe23rd : std::min(remaining / divisor, kQuotaCap);
}

std::string QuotaLimit(std::int64_t quota) { return fmt::format("{}{}", campaign_db::kQuotaLimitPrefix, quota); }

}  // namespace run
