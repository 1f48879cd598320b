// The day's decision as a pure function, without a database: what kind of day a date is and the
// rules of its week day, the month start on the 10th of each week day, the second pass's divisor
// and quota on every day of a month, and the switch.

#include "run/day_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "run/fill_rules.h"
#include "run/month_start.h"

namespace run {
namespace {

using enum FillPath;

DayDecision Decide(int year, int month, int day, const std::string& flag, std::int64_t remaining) {
  return DecideDay({KindOf(platform::DateOf(year, month, day), {}), day, flag, remaining});
}

// 14 to 20 December 2026 run from Monday to Sunday.
TEST(DayDecisionTest, TheWeekDayGivesTheKindTheLimitAndTheRepeatOfAShortFile) {
  const struct {
    int day;
    bool runs;
    const char* limit_line;
    std::optional<dialer::RepeatRule> repeat;
  } cases[] = {
      {14, true, "where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)", dialer::RepeatRule{48000, 5999}},
      {15, true, "where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)", dialer::RepeatRule{48000, 5999}},
      {16, true, "where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)", dialer::RepeatRule{48000, 5999}},
      {17, true, "where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)", dialer::RepeatRule{48000, 5999}},
      {18, true, "where rownum <= 18000 - (select count(phone) from lst_obz_cur_mnt)",
       dialer::RepeatRule{144000, 17999}},
      {19, false, nullptr, std::nullopt},
      {20, false, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    const DayDecision decision = Decide(2026, 12, c.day, kFirstPassFlag, 100);
    EXPECT_EQ(decision.day.Runs(), c.runs);
    const std::optional<dialer::RepeatRule>& repeat = decision.day.rules.repeat;
    ASSERT_EQ(repeat.has_value(), c.repeat.has_value());
    if (repeat) {
      EXPECT_EQ(repeat->file_size_limit, c.repeat->file_size_limit);
      EXPECT_EQ(repeat->row_count_limit, c.repeat->row_count_limit);
    }
    if (!c.runs) {
      EXPECT_EQ(decision.path, kDayOff);
      EXPECT_FALSE(decision.exports);
      EXPECT_EQ(decision.flag_after, kFirstPassFlag);  // a day off leaves the flag as it is
      continue;
    }
    EXPECT_EQ(decision.path, kFirstPass);
    EXPECT_EQ(decision.previous_list->limit, c.limit_line);
    EXPECT_EQ(decision.full_list->limit, c.limit_line);
    EXPECT_EQ(decision.previous_list->filter,
              "and not exists (select t8.user_id from lst_obz_complete t8 where t12.user_id = t8.user_id)");
  }
}

// The 10th of 2026 falls on each week day once between January and September. Where it runs it
// resets the flag and, with 6000 users left, starts the month under the day's limit; where it
// does not, the last day that runs before it says so and the flag is left alone.
TEST(DayDecisionTest, TheTenthOnEachWeekDay) {
  const struct {
    int month;
    int week_day;
    const char* limit_line;  // of the month start; nullptr: the 10th does not run
    int last_day_before;     // the last day before the 10th that runs
  } cases[] = {
      {5, platform::kSunday, nullptr, 8},
      {8, platform::kMonday, "where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)", 7},
      {2, platform::kTuesday, "where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)", 9},
      {6, platform::kWednesday, "where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)", 9},
      {9, platform::kThursday, "where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)", 9},
      {4, platform::kFriday, "where rownum <= 18000 - (select count(phone) from lst_obz_cur_mnt)", 9},
      {1, platform::kSaturday, nullptr, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    ASSERT_EQ(platform::WeekDayOf(2026, c.month, 10), c.week_day);
    const DayDecision full = Decide(2026, c.month, 10, kSecondPassFlag, 6000);
    const DayDecision short_of_it = Decide(2026, c.month, 10, kSecondPassFlag, 5999);
    const std::optional<KindOfDay> tenth_off = TenthOffAhead(platform::DateOf(2026, c.month, c.last_day_before), {});
    if (c.limit_line == nullptr) {
      EXPECT_EQ(full.path, kDayOff);
      EXPECT_FALSE(full.reset_flag);
      EXPECT_EQ(full.flag_after, kSecondPassFlag);
      ASSERT_TRUE(tenth_off.has_value());
      EXPECT_EQ(tenth_off->date.week_day, c.week_day);
      continue;
    }
    EXPECT_FALSE(tenth_off.has_value());
    EXPECT_EQ(full.path, kMonthStart);
    EXPECT_TRUE(full.reset_flag);
    EXPECT_EQ(full.month_start->limit, c.limit_line);
    EXPECT_FALSE(full.month_start->filter.has_value());  // the month start's filter is its own text
    EXPECT_EQ(full.flag_after, kFirstPassFlag);
    // Below 6000 the flag read before the reset decides the day; the reset still happens.
    EXPECT_EQ(short_of_it.path, kSecondPass);
    EXPECT_TRUE(short_of_it.reset_flag);
    EXPECT_EQ(short_of_it.flag_after, kFirstPassFlag);
  }
}

// The second pass's divisor counts the days up to the 22nd, both included; the 23rd has none and
// the days after wrap round as an unsigned 16-bit number. The quota is R over it, at most 1000.
TEST(DayDecisionTest, TheSecondPassQuotaOnEveryDayOfTheMonth) {
  constexpr std::int64_t kRemaining = 2640;
  for (int day = 1; day <= 31; ++day) {
    SCOPED_TRACE(day);
    const DayDecision decision = Decide(2026, 12, day, kSecondPassFlag, kRemaining);
    if (!decision.day.Runs()) continue;
    if (day == 10) {
      EXPECT_EQ(decision.path, kSecondPass);  // 2640 users are too few for the month start
    }
    const int expected_divisor = day <= 22 ? 23 - day : day == 23 ? 0 : 65536 - (day - 23);
    EXPECT_EQ(decision.divisor, expected_divisor);
    const std::int64_t expected_quota = expected_divisor == 0 ? 0 : std::min<std::int64_t>(kRemaining / expected_divisor, 1000);
    EXPECT_EQ(decision.quota, expected_quota);
    EXPECT_EQ(decision.previous_list->limit, "where rownum <=" + std::to_string(expected_quota));
    EXPECT_EQ(IsPastTheQuotaDays(*decision.divisor), day > 22);
  }
}

TEST(DayDecisionTest, TheQuotaIsCappedAtAThousand) {
  const struct {
    int day;
    std::int64_t remaining;
    std::int64_t quota;
  } cases[] = {
      {1, 21999, 999},  // 22 days: 999.95 is cut
      {1, 22000, 1000},
      {1, 500000, 1000},
      {22, 999, 999},  // the last day takes the rest
      {22, 1001, 1000},
      {21, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remaining);
    // December 2026: the 1st is a Tuesday, the 21st a Monday and the 22nd a Tuesday.
    EXPECT_EQ(Decide(2026, 12, c.day, kSecondPassFlag, c.remaining).quota, c.quota);
  }
}

// After the hand-off of a first pass, R counted again decides the switch; other paths keep theirs.
TEST(DayDecisionTest, OnlyAFirstPassThatLeavesNobodySwitches) {
  const DayDecision first = Decide(2026, 12, 15, kFirstPassFlag, 10);
  EXPECT_TRUE(DecideSwitch(first, 0).switches);
  EXPECT_EQ(DecideSwitch(first, 0).flag_after, kSecondPassFlag);
  EXPECT_EQ(DecideSwitch(first, 0).remaining_after_hand_off, 0);
  EXPECT_FALSE(DecideSwitch(first, 1).switches);
  EXPECT_EQ(DecideSwitch(first, 1).flag_after, kFirstPassFlag);
  for (const char* flag : {kSecondPassFlag, "x"}) {
    const DayDecision other = DecideSwitch(Decide(2026, 12, 15, flag, 0), 0);
    EXPECT_FALSE(other.switches) << flag;
    EXPECT_EQ(other.flag_after, flag);
  }
}

}  // namespace
}  // namespace run
