// The last working day before a 10th that falls on a weekend.

#include "run/month_start.h"

#include <gtest/gtest.h>

namespace run {
namespace {

TEST(TenthOffAhead, OnlyTheLastWorkingDayBeforeAWeekendTenth) {
  const struct {
    int year, month, day;
    std::optional<int> expected;
  } cases[] = {
      {2026, 10, 9, platform::kSaturday},  // Friday 9th, Saturday 10th
      {2026, 10, 8, std::nullopt},         // Thursday: Friday 9th is still to come
      {2027, 1, 8, platform::kSunday},     // Friday 8th, Sunday 10th
      {2027, 1, 7, std::nullopt},
      {2026, 12, 9, std::nullopt},  // the 10th is a Thursday
      {2026, 10, 10, std::nullopt},
      {2026, 10, 12, std::nullopt},  // after the 10th
      {2026, 1, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    platform::LocalTime day;
    day.year = c.year;
    day.month = c.month;
    day.day = c.day;
    const std::optional<KindOfDay> tenth = TenthOffAhead(day, {});
    EXPECT_EQ(tenth ? std::optional(tenth->date.week_day) : std::nullopt, c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

}  // namespace
}  // namespace run
