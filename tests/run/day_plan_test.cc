// The plan of a day against the run of that day: what the plan foresees, read-only, is what the
// run then does, on every backend; and the month's projection from today's flag and R.

#include "run/day_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "platform/failure.h"
#include "run/month_plan.h"
#include "run/run_fixture.h"
#include "support/file_bytes.h"

namespace run {
namespace {

using test_support::AllBackends;
using test_support::Backend;
using enum FillPath;

struct PlanCase {
  const char* name;
  int year, month, day;
  const char* flag;
  int previous_users;
  int completed_previous;  // of them, completed
  int list_before;         // rows already in the call list
  int null_phones;         // rows of the previous list without a phone
  FillPath path;           // as the plan names it
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

// 2026-02-10 is a Tuesday, 2026-02-14 a Saturday, 2026-12-11 and 2026-12-18 Fridays.
const PlanCase kPlanCases[] = {
    {"MonthStart", 2026, 2, 10, "1", 6500, 100, 0, 0, kMonthStart},
    {"TenthBelowMinimum", 2026, 2, 10, "1", 2640, 0, 0, 0, kSecondPass},
    {"FirstPass", 2026, 2, 11, "0", 3000, 400, 1000, 0, kFirstPass},
    {"FirstPassFriday", 2026, 12, 11, "0", 3000, 400, 0, 0, kFirstPass},
    {"Switch", 2026, 2, 11, "0", 100, 100, 0, 0, kFirstPass},
    {"SecondPassQuota", 2026, 1, 15, "1", 2640, 40, 200, 0, kSecondPass},
    {"SecondPassQuotaFriday", 2026, 12, 18, "1", 2640, 0, 0, 0, kSecondPass},
    {"SecondPassNoQuotaLeft", 2026, 2, 24, "1", 2640, 0, 0, 0, kSecondPass},
    {"SecondPass23rd", 2026, 2, 23, "1", 2640, 0, 0, 0, kSecondPass},
    {"Weekend", 2026, 2, 14, "0", 3000, 0, 0, 0, kDayOff},
    {"OtherFlag", 2026, 2, 11, "x", 3000, 0, 0, 0, kNoTopUp},
    {"PhonesMissing", 2026, 2, 11, "0", 3000, 0, 0, 50, kFirstPass},
};

class PlanAgainstRunTest : public RunFixture, public testing::WithParamInterface<std::tuple<Backend, PlanCase>> {
 protected:
  PlanAgainstRunTest() : RunFixture(std::get<0>(GetParam())) {}
  int Count(const std::string& sql) { return std::stoi(campaign_.Rows(sql).at(0).at(0)); }
};

// Each case builds the day's data and flag, asks PlanDay for a plan, checks that planning changed
// nothing, then runs the same day and checks each figure the plan foresaw against what the run
// reported or left behind.
TEST_P(PlanAgainstRunTest, PlanFromTheDataIsWhatTheRunDoes) {
  const PlanCase& c = std::get<1>(GetParam());
  // Every case gets the same full list; only the previous list, the completions, the call list and
  // the flag vary between cases.
  AddUsers("lst_obz_cur_mnt_all", 100001, 20000);
  AddUsers("lst_obz_cur_mnt_prev", 1, c.previous_users);
  if (c.null_phones > 0) {
    // Nulls the phone of every previous-list row whose user_id is above previous_users -
    // null_phones; for PhonesMissing that is 3000 - 50, so ids above 2950.
    campaign_.Execute(fmt::format("update lst_obz_cur_mnt_prev set phone = null where user_id > {}",
                                  c.previous_users - c.null_phones));
  }
  // Zero completions or zero list rows add nothing, so those cases start from the bare tables.
  if (c.completed_previous > 0) Complete(1, c.completed_previous, "L");
  if (c.list_before > 0) AddUsers("lst_obz_cur_mnt", 900001, c.list_before);
  WriteFile("Flag.txt", std::string(c.flag) + "\r\n");
  MarkDay(fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day));

  // The snapshot is taken after all setup, so any difference afterwards can only come from
  // PlanDay.
  const std::string before = Snapshot();
  const DayPlan plan = PlanDay(settings_, folder_.path(), c.year, c.month, c.day);
  EXPECT_EQ(Snapshot(), before) << "the plan changed a file or a table";

  // The run's clock is set to the planned date, so plan and run judge the same day.
  clock_.Set(c.year, c.month, c.day);
  // An empty string means the run completed; ASSERT stops the case here, so no comparison is made
  // against a failed run.
  ASSERT_EQ(Run(), "");

  EXPECT_EQ(plan.decision.path, c.path);
  // A day runs exactly when its path is anything but kDayOff.
  EXPECT_EQ(plan.decision.day.Runs(), c.path != kDayOff);
  EXPECT_TRUE(plan.control_mark);
  EXPECT_EQ(plan.flag, c.flag);
  EXPECT_EQ(plan.decision.path, report_.day.decision.path);
  EXPECT_EQ(plan.decision.switches, report_.day.decision.switches);
  // The plan's flag_after must equal the bytes the run left in Flag.txt, after adding the CRLF the
  // file carries.
  EXPECT_EQ(plan.decision.flag_after + "\r\n", test_support::FileBytes(folder_ / "Flag.txt"));
  // A rows_added figure the run left unset counts as zero, so a plan that adds nothing under a key
  // matches a run that never touched that part of the list.
  EXPECT_EQ(plan.Added(""), report_.day.rows_added.month_start.value_or(0));
  EXPECT_EQ(plan.Added("L"), report_.day.rows_added.previous_list.value_or(0));
  EXPECT_EQ(plan.Added("S"), report_.day.rows_added.full_list.value_or(0));
  EXPECT_EQ(plan.list_after, Count("select count(*) from lst_obz_cur_mnt"));
  // The plan expects an export exactly when the run's report holds hand-off figures.
  EXPECT_EQ(plan.decision.exports, report_.day.hand_off.has_value());
  // Remaining and quota are compared only on days that run; a day off has neither to compare.
  if (c.path != kDayOff) {
    EXPECT_EQ(plan.remaining, report_.day.decision.LastRemaining());
    EXPECT_EQ(plan.decision.quota, report_.day.decision.quota);
  }
}

// Every backend is crossed with every case, and each test is named backend_case, for instance the
// backend's name followed by _Weekend.
INSTANTIATE_TEST_SUITE_P(Days, PlanAgainstRunTest,
                         testing::Combine(testing::ValuesIn(AllBackends()), testing::ValuesIn(kPlanCases)),
                         [](const testing::TestParamInfo<std::tuple<Backend, PlanCase>>& info) {
                           return test_support::BackendName(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).name;
                         });

class PlanTest : public RunFixture {
 protected:
  // These tests read a plan without running the day, so a single backend is enough.
  PlanTest() : RunFixture(Backend::kSqlite) {}
};

// No MarkDay call is made here, so the plan must report the control mark missing; with flag "1" on
// 15 January it shows two inserts, each with its limit line as written and as actually sent.
TEST_F(PlanTest, ShowsTheInsertsAsSentAndAMissingControlMark) {
  AddUsers("lst_obz_cur_mnt_prev", 1, 10);
  WriteFile("Flag.txt", "1\r\n");
  const DayPlan plan = PlanDay(settings_, folder_.path(), 2026, 1, 15);
  EXPECT_FALSE(plan.control_mark);
  ASSERT_EQ(plan.inserts.size(), 2u);
  EXPECT_EQ(plan.inserts[0].statement, "SQLQuery4");
  EXPECT_EQ(plan.inserts[0].limit_line, "where rownum <=1");
  // The sent statement holds the limit rewritten as "limit max(0, (1))", not the rownum line; the
  // failure message prints the whole statement.
  EXPECT_NE(plan.inserts[0].sent.find("limit max(0, (1))"), std::string::npos) << plan.inserts[0].sent;
  EXPECT_EQ(plan.inserts[1].limit_line, "where rownum <= 6000 - (select count(phone) from lst_obz_cur_mnt)");
  // The second insert is sent starting with "insert" at position 0.
  EXPECT_EQ(plan.inserts[1].sent.find("insert"), 0u);
  EXPECT_EQ(plan.decision.divisor, 8);
}

TEST_F(PlanTest, AMissingFlagFileFails) {
  std::filesystem::remove(folder_ / "Flag.txt");
  // Any exception derived from std::exception satisfies this check; the test does not demand a
  // particular failure type.
  EXPECT_THROW(PlanDay(settings_, folder_.path(), 2026, 1, 15), std::exception);
}

// The month's projection, without a database.
struct MonthCase {
  const char* name;
  int year, month;
  // The date the projection starts from; days before it are not projected (kNotReached).
  platform::LocalTime today;
  const char* flag;
  // The remaining count handed to ProjectMonth along with today's flag.
  std::int64_t remaining;
  // Day of the month -> what is expected of it.
  std::vector<std::tuple<int, FillPath, std::optional<std::int64_t>>> days;
  // The weekday of the month's 10th when the projection records that day as off; nullopt when it
  // does not.
  std::optional<int> weekend_tenth;
  int switch_day;  // the day of the switch to the second pass; 0: none
};

void PrintTo(const MonthCase& c, std::ostream* out) { *out << c.name; }

class MonthProjectionTest : public testing::TestWithParam<MonthCase> {};

// ProjectMonth runs without a database; each listed day must carry the expected path and quota,
// and must switch exactly when it is switch_day.
TEST_P(MonthProjectionTest, FollowsTheFlagThroughTheMonth) {
  const MonthCase& c = GetParam();
  const MonthPlan plan = ProjectMonth(c.year, c.month, c.today, c.flag, c.remaining, {});
  for (const auto& [day, path, quota] : c.days) {
    // Day numbers run from 1, so day 10 is index 9; at() throws if the month has fewer days than a
    // case names.
    const MonthDay& entry = plan.days.at(static_cast<std::size_t>(day - 1));
    EXPECT_EQ(entry.date().day, day);
    EXPECT_EQ(entry.decision.path, path) << "day " << day;
    EXPECT_EQ(entry.decision.quota, quota) << "day " << day;
    // A switch_day of 0 matches no day, so no day may switch in those cases.
    EXPECT_EQ(entry.decision.switches, day == c.switch_day) << "day " << day;
  }
  // tenth_off is reduced to its weekday, so the comparison is nullopt against nullopt or weekday
  // against weekday.
  EXPECT_EQ(plan.tenth_off ? std::optional(plan.tenth_off->date.week_day) : std::nullopt, c.weekend_tenth);
}

// February 2026: the 2nd is a Monday, the 10th a Tuesday. January 2027: the 10th is a Sunday.
INSTANTIATE_TEST_SUITE_P(
    Months, MonthProjectionTest,
    testing::Values(
        MonthCase{"SecondPassThenMonthStart", 2026, 2, {2026, 2, 2}, "1", 6600,
                  {{2, kSecondPass, 314}, {7, kDayOff, std::nullopt}, {10, kMonthStart, std::nullopt},
                   {11, kFirstPass, std::nullopt}, {20, kFirstPass, std::nullopt}},
                  std::nullopt, 0},
        MonthCase{"TenthBelowMinimumKeepsTodaysFlag", 2026, 2, {2026, 2, 9}, "1", 2640,
                  {{9, kSecondPass, 188}, {10, kSecondPass, 203}, {11, kFirstPass, std::nullopt}},
                  std::nullopt, 0},
        MonthCase{"SwitchOnTheFirstRun", 2026, 2, {2026, 2, 11}, "0", 0,
                  {{11, kFirstPass, std::nullopt}, {12, kSecondPass, 0}}, std::nullopt, 11},
        MonthCase{"PastDaysAreNotProjected", 2026, 2, {2026, 2, 20}, "1", 2640,
                  {{19, kNotReached, std::nullopt}, {20, kSecondPass, 880}, {23, kSecondPass, 0},
                   {24, kSecondPass, 0}},
                  std::nullopt, 0},
        MonthCase{"WeekendTenthKeepsTheSecondPass", 2027, 1, {2026, 12, 28}, "1", 1300,
                  {{8, kSecondPass, 86}, {11, kSecondPass, 108}, {12, kSecondPass, 118}}, platform::kSunday, 0},
        MonthCase{"LaterMonthCarriesTheSwitch", 2026, 3, {2026, 2, 25}, "0", 0,
                  {{2, kSecondPass, 0}, {10, kSecondPass, 0}, {11, kFirstPass, std::nullopt}, {12, kSecondPass, 0}}, std::nullopt, 11},
        MonthCase{"OtherFlagUntilTheReset", 2026, 2, {2026, 2, 2}, "x", 100,
                  {{9, kNoTopUp, std::nullopt}, {10, kNoTopUp, std::nullopt}, {11, kFirstPass, std::nullopt}},
                  std::nullopt, 0}),
    [](const testing::TestParamInfo<MonthCase>& info) { return std::string(info.param.name); });

TEST(MonthProjectionTest, AMonthOverBeforeTodayIsRefused) {
  // January 2026 ends before today, 2 February 2026, so the projection is refused with
  // platform::Failure.
  EXPECT_THROW(ProjectMonth(2026, 1, {2026, 2, 2}, "0", 0, {}), platform::Failure);
}

}  // namespace
}  // namespace run
