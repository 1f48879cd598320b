#include "run/fill_rules.h"

#include <algorithm>

#include "run/day_decision.h"

namespace run {
namespace {

constexpr std::int64_t kMonthStartMinimum = 6000;  // remaining users that make the month start
constexpr std::int64_t kQuotaCap = 1000;
// The 'L' quota spreads the remaining users over the days up to the 22nd. On the 23rd no day is
// left (the divisor is 0), so nothing more is due from the previous list, as on the days after.
constexpr std::int64_t kQuotaOnThe23rd = 0;

}  // namespace

bool IsMonthStartDay(int day_of_month) { return day_of_month == kMonthStartDay; }

bool StartsTheMonth(std::int64_t remaining) { return remaining >= kMonthStartMinimum; }

FillPath TopUpPath(const std::string& flag_value) {
  if (flag_value == kFirstPassFlag) return FillPath::kFirstPass;
  if (flag_value == kSecondPassFlag) return FillPath::kSecondPass;
  return FillPath::kNoTopUp;
}

bool EndsTheFirstPass(std::int64_t remaining) { return remaining == 0; }

std::uint16_t QuotaDivisor(int day_of_month) { return static_cast<std::uint16_t>(kLastQuotaDay + 1 - day_of_month); }

bool IsPastTheQuotaDays(std::uint16_t divisor) { return divisor == 0 || divisor > kLastQuotaDay; }

std::int64_t Quota(std::int64_t remaining, std::uint16_t divisor) {
  return divisor == 0 ? kQuotaOnThe23rd : std::min(remaining / divisor, kQuotaCap);
}

}  // namespace run
