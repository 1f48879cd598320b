// The operating calendar through the run, plan, the month's projection and the history of days: a
// holiday waits for nothing and fills nothing, a moved Saturday runs by Saturday's rules, and the
// history tells each day's outcome, a working day that went by without its run included.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/history_command.h"
#include "app/plan_command.h"
#include "platform/date_time_text.h"
#include "run/day_history.h"
#include "run/day_plan.h"
#include "run/month_plan.h"
#include "run/run_fixture.h"
#include "run/run_metrics.h"
#include "run/run_summary.h"
#include "support/file_bytes.h"

namespace run {
namespace {

using test_support::Backend;

// For a history that holds nothing to warn of.
void Unwarned(const std::string& warning) { ADD_FAILURE() << "warned: " << warning; }

class OperatingCalendarTest : public BackendRunTest {
 protected:
  OperatingCalendarTest() {
    WriteFile("holidays.txt",
              "# January 2027\n"
              "2027-01-01 New Year\n"
              "2027-01-04 Holiday week\n2027-01-05 Holiday week\n2027-01-06 Holiday week\n"
              "2027-01-07 Christmas\n2027-01-08 Holiday week\n"
              "2027-01-09 working For Monday 4 January\n");
    settings_.calendar.file = "holidays.txt";
    settings_.calendar.listed = Calendar::Read(folder_ / "holidays.txt");
    AddUsers("lst_obz_cur_mnt_prev", 1, 7000);
  }

  // Starts a run at `hour` of `year`-`month`-`day`: "" when it completed, its failure, or "killed".
  std::string Start(int year, int month, int day, int hour = 7, const char* kill_at = nullptr) {
    clock_.Set(year, month, day, hour);
    return RunKilledAt(kill_at);
  }

  std::map<std::string, Outcome> Outcomes(const platform::LocalTime& today, int days) {
    std::map<std::string, Outcome> outcomes;
    const auto record = ReadDayRecord(folder_ / kDayRecordName);
    for (const DayOfHistory& day :
         DaysOfHistory(ReadHistory(folder_ / kHistoryName).entries, record, settings_.calendar.listed, today, days)) {
      outcomes[platform::DateText(day.kind.date)] = day.outcome;
    }
    return outcomes;
  }
};

// New Year on a Friday: no wait for a control mark that will not come, no fill, its two log lines;
// the moved Saturday runs as a working day, by Saturday's rules: 6000 rows, one pass.
TEST_P(OperatingCalendarTest, AHolidayDoesNothingAndAMovedSaturdayRunsBySaturdaysRules) {
  EXPECT_EQ(Start(2027, 1, 1), "");
  // A second start, after the first left its lock file: it touches nothing but its log lines.
  const std::string before = Snapshot();
  EXPECT_EQ(Start(2027, 1, 1, 9), "");
  const std::string summary = SummaryText(report_);
  EXPECT_TRUE(summary.starts_with("run of Friday 01.01.2027: holiday (New Year), nothing to do\n")) << summary;
  EXPECT_EQ(report_.day.control_tries, 0);
  EXPECT_EQ(LogLines().size(), 4u);
  const std::vector<std::string> lines = LogLines();
  WriteFile("When.txt", lines[0] + "\n" + lines[1] + "\n");
  EXPECT_TRUE(Snapshot() == before) << "a holiday's start changed a file or a table";

  const DayPlan holiday = PlanDay(settings_, folder_.path(), 2027, 1, 1);
  EXPECT_EQ(holiday.decision.path, FillPath::kDayOff);
  EXPECT_EQ(holiday.decision.day.kind, DayKind::kHoliday);
  std::ostringstream json;
  app::PrintDayPlanJson(holiday, json);
  EXPECT_NE(json.str().find("\"runs\": false, \"kind\": \"holiday\", \"kind_name\": \"New Year\""), std::string::npos)
      << json.str();

  const DayPlan moved = PlanDay(settings_, folder_.path(), 2027, 1, 9);
  EXPECT_EQ(moved.decision.day.kind, DayKind::kMovedWorkingDay);
  EXPECT_EQ(moved.Added("L"), 6000);
  std::ostringstream text;
  app::PrintDayPlan(moved, text);
  EXPECT_NE(text.str().find("Plan for Saturday 09.01.2027: a moved working day (For Monday 4 January): it runs as "
                            "any working day"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("rules:          Saturday's: the list grows to 6000 rows, a short station file is not "
                            "made again"),
            std::string::npos)
      << text.str();

  MarkDay("2027-01-09");
  EXPECT_EQ(Start(2027, 1, 9), "");
  EXPECT_EQ(report_.day.decision.path, FillPath::kFirstPass);
  EXPECT_EQ(report_.day.rows_added.previous_list, 6000);
  EXPECT_EQ(report_.day.hand_off->passes, 1);
  EXPECT_EQ(InfPhones().size(), 6000u);
}

// plan --month 2027-01 with 1 to 8 January listed: those days are holidays with their names, the
// moved Saturday runs, and the flag is carried through the runs only.
TEST_P(OperatingCalendarTest, TheMonthShowsHolidaysAndMovedDays) {
  const MonthPlan plan = ProjectMonth(2027, 1, {2026, 12, 28}, "0", 7000, settings_.calendar.listed);
  for (int day = 1; day <= 8; ++day) {
    const MonthDay& entry = plan.days.at(static_cast<std::size_t>(day - 1));
    EXPECT_FALSE(entry.decision.day.Runs()) << day;
    EXPECT_EQ(entry.decision.path, FillPath::kDayOff) << day;
  }
  EXPECT_EQ(plan.days.at(8).decision.day.kind, DayKind::kMovedWorkingDay);
  EXPECT_EQ(plan.days.at(8).decision.path, FillPath::kFirstPass);
  std::ostringstream out;
  app::PrintMonthPlan(plan, {2026, 12, 28}, out);
  for (const char* line : {"Fri 01.01  holiday (New Year)\n", "Mon 04.01  holiday (Holiday week)\n",
                           "Thu 07.01  holiday (Christmas)\n", "Sun 03.01  weekend\n",
                           "Sat 09.01  run      first pass, moved working day (For Monday"}) {
    EXPECT_NE(out.str().find(line), std::string::npos) << line << "\n" << out.str();
  }
}

// A month of days and what the history makes of them. December 2026: Monday the 14th done; the
// 15th killed in its fill and never started again (missed); the 16th without a control mark
// (exit 3); the 17th failed at its hand-off and finished by the 18th's start; the 18th done, then
// topped up again; the weekend; Monday the 21st not started at all (missed); the 22nd done.
TEST_P(OperatingCalendarTest, TheHistoryTellsEachDaysOutcome) {
  settings_.campaign.wait_limit = std::chrono::seconds(60);
  MarkDay("2026-12-14");
  EXPECT_EQ(Start(2026, 12, 14), "");
  MarkDay("2026-12-15");
  EXPECT_EQ(Start(2026, 12, 15, 7, "after the 'L' insert"), "killed");
  EXPECT_NE(Start(2026, 12, 16), "");  // no mark: exit 3
  MarkDay("2026-12-17");
  std::filesystem::create_directory(folder_ / "station" / "17122026073000.txt");  // the file's name taken
  EXPECT_NE(Start(2026, 12, 17), "");
  std::filesystem::remove(folder_ / "station" / "17122026073000.txt");
  MarkDay("2026-12-18");
  EXPECT_EQ(Start(2026, 12, 18), "");
  again_ = true;
  EXPECT_EQ(Start(2026, 12, 18, 9), "");
  again_ = false;
  EXPECT_EQ(Start(2026, 12, 19), "");
  MarkDay("2026-12-22");
  EXPECT_EQ(Start(2026, 12, 22), "");

  // The 21st went by without its run: the 22nd's start says so, and its metrics count it.
  ASSERT_TRUE(report_.working_days.has_value());
  ASSERT_EQ(report_.working_days->missed.size(), 2u);
  EXPECT_EQ(platform::DateText(report_.working_days->missed[0].date), "15.12.2026");
  EXPECT_EQ(platform::DateText(report_.working_days->missed[1].date), "21.12.2026");
  EXPECT_NE(SummaryText(report_).find("missed:        the working day Monday 21.12.2026 went by without its run"),
            std::string::npos)
      << SummaryText(report_);

  const std::map<std::string, Outcome> expected = {
      {"13.12.2026", Outcome::kBeforeHistory}, {"14.12.2026", Outcome::kDone},
      {"15.12.2026", Outcome::kMissed},        {"16.12.2026", Outcome::kNoControlMark},
      {"17.12.2026", Outcome::kFinishedLate},  {"18.12.2026", Outcome::kDone},
      {"19.12.2026", Outcome::kNone},          {"20.12.2026", Outcome::kNone},
      {"21.12.2026", Outcome::kMissed},        {"22.12.2026", Outcome::kDone},
  };
  EXPECT_EQ(Outcomes({2026, 12, 22}, 10), expected);

  std::ostringstream out;
  app::RunHistory({10, false}, settings_, folder_.path(), {2026, 12, 22}, out, Unwarned);
  for (const char* part : {"Tue 22.12.2026", "done at 07:3", "Mon 21.12.2026  working day", "missed: never started",
                           "Sun 20.12.2026  weekend", "--again top-up", "finished late, 2026-12-18",
                           "no control mark (exit 3)", "missed: its fill never committed"}) {
    EXPECT_NE(out.str().find(part), std::string::npos) << part << "\n" << out.str();
  }
  std::ostringstream json;
  app::RunHistory({10, true}, settings_, folder_.path(), {2026, 12, 22}, json, Unwarned);
  EXPECT_NE(json.str().find("{\"date\": \"2026-12-21\", \"week_day\": \"Monday\", \"kind\": \"working\", \"kind_name\": "
                            "null, \"outcome\": \"missed\", \"runs\": []}"),
            std::string::npos)
      << json.str();
}

// A host down on Friday: a start on Saturday and one on Monday each name Friday as missed, and
// Friday stays the working day due (the alert reads it) until a working day is done.
TEST_P(OperatingCalendarTest, AFridayWithoutItsRunIsNamedByTheStartsAfterIt) {
  MarkDay("2026-12-17");
  EXPECT_EQ(Start(2026, 12, 17), "");
  EXPECT_EQ(Start(2026, 12, 19), "");  // Saturday
  ASSERT_TRUE(report_.working_days.has_value());
  ASSERT_EQ(report_.working_days->missed.size(), 1u);
  EXPECT_EQ(platform::DateText(report_.working_days->missed[0].date), "18.12.2026");
  const std::string saturday = EndMetricsText(report_, {{}, {}, 0, "0"});
  // Friday 18 December 2026, 07:30 in the test's time zone.
  const auto friday_due = std::chrono::duration_cast<std::chrono::seconds>(
      platform::UniversalTimeOf({2026, 12, 18, 7, 30}).time_since_epoch()).count();
  EXPECT_NE(saturday.find(fmt::format("dailyfill_next_working_day_due_timestamp_seconds {}.000\n", friday_due)),
            std::string::npos)
      << saturday;
  EXPECT_NE(saturday.find("dailyfill_working_day_misses 1\n"), std::string::npos) << saturday;

  MarkDay("2026-12-21");
  EXPECT_EQ(Start(2026, 12, 21), "");  // Monday
  ASSERT_EQ(report_.working_days->missed.size(), 1u);
  EXPECT_EQ(platform::DateText(report_.working_days->missed[0].date), "18.12.2026");
  const auto tuesday_due = std::chrono::duration_cast<std::chrono::seconds>(
      platform::UniversalTimeOf({2026, 12, 22, 7, 30}).time_since_epoch()).count();
  EXPECT_NE(EndMetricsText(report_, {{}, {}, 0, "0"})
                .find(fmt::format("dailyfill_next_working_day_due_timestamp_seconds {}.000\n", tuesday_due)),
            std::string::npos);
}

// A history with lines that cannot be read: the days that can be read still tell the working days
// done, the next start that adds a day sets the damage aside once, and no done day looks missed.
TEST_P(OperatingCalendarTest, AHistoryWithDamagedLinesStillTellsTheWorkingDaysDone) {
  for (const char* day : {"2026-12-14", "2026-12-15", "2026-12-16", "2026-12-17"}) MarkDay(day);
  EXPECT_EQ(Start(2026, 12, 14), "");
  EXPECT_EQ(Start(2026, 12, 15), "");
  const std::filesystem::path history = folder_ / kHistoryName;
  WriteFile(kHistoryName, test_support::FileBytes(history) + std::string("\0\xFF\xFE\x01 binary\n", 12) + "15.12\n");
  const std::string damaged = test_support::FileBytes(history);
  const auto due = [](int day) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        platform::UniversalTimeOf({2026, 12, day, 7, 30}).time_since_epoch());
    return fmt::format("dailyfill_next_working_day_due_timestamp_seconds {}.000\n", seconds.count());
  };
  const auto set_aside = [&] {
    return std::count_if(output_.warnings.begin(), output_.warnings.end(),
                         [](const std::string& w) { return w.find("history of days cannot be read") != std::string::npos; });
  };

  // A start of a day done writes nothing: the history stays as it is, and its gauges are right.
  EXPECT_EQ(Start(2026, 12, 15, 9), "");
  EXPECT_EQ(test_support::FileBytes(history), damaged);
  ASSERT_TRUE(report_.working_days.has_value());
  EXPECT_NE(EndMetricsText(report_, {{}, {}, 0, "0"}).find(due(16)), std::string::npos);

  EXPECT_EQ(Start(2026, 12, 16), "");
  EXPECT_EQ(set_aside(), 1) << output_.warnings.back();
  EXPECT_EQ(test_support::FileBytes(folder_ / "dailyfill.history.damaged-20261216"), damaged);
  EXPECT_EQ(Start(2026, 12, 17), "");
  EXPECT_EQ(set_aside(), 1);
  const std::string metrics = EndMetricsText(report_, {{}, {}, 0, "0"});
  EXPECT_NE(metrics.find(due(18)), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("dailyfill_working_day_misses 0\n"), std::string::npos) << metrics;
  ASSERT_TRUE(report_.working_days->last_done.has_value());
  EXPECT_EQ(*report_.working_days->last_done, platform::UniversalTimeOf(platform::DateOf(2026, 12, 17)));
  std::vector<std::string> dates;
  for (const DayRecord& entry : ReadHistory(history).entries) dates.push_back(entry.date);
  EXPECT_EQ(dates, (std::vector<std::string>{"14.12.2026", "15.12.2026", "16.12.2026"}));
}

// One start under a clock of 2028-06-01, then the days of 2026 again: none of them is dropped, the
// 2028 day is kept apart and warned of, and the working days done are the 2026 ones.
TEST_P(OperatingCalendarTest, AStartUnderAClockSetAheadDropsNoDay) {
  for (const char* day : {"2026-12-14", "2026-12-15", "2028-06-01", "2026-12-16", "2026-12-17"}) MarkDay(day);
  EXPECT_EQ(Start(2026, 12, 14), "");
  EXPECT_EQ(Start(2026, 12, 15), "");
  EXPECT_EQ(Start(2028, 6, 1), "");
  EXPECT_EQ(Start(2026, 12, 16), "");
  EXPECT_EQ(Start(2026, 12, 17), "");
  std::vector<std::string> dates;
  for (const DayRecord& entry : ReadHistory(folder_ / kHistoryName).entries) dates.push_back(entry.date);
  EXPECT_EQ(dates, (std::vector<std::string>{"14.12.2026", "15.12.2026", "16.12.2026", "01.06.2028"}));
  EXPECT_NE(output_.warnings.back().find("the history of days holds 1 day dated after today, 17.12.2026 (01.06.2028)"),
            std::string::npos)
      << output_.warnings.back();
  ASSERT_TRUE(report_.working_days.has_value());
  EXPECT_TRUE(report_.working_days->missed.empty());
  EXPECT_EQ(report_.working_days->next_due, platform::UniversalTimeOf({2026, 12, 18, 7, 30}));
  EXPECT_EQ(*report_.working_days->last_done, platform::UniversalTimeOf(platform::DateOf(2026, 12, 17)));
}

INSTANTIATE_TEST_SUITE_P(Backends, OperatingCalendarTest, testing::Values(Backend::kSqlite, Backend::kPostgresOdbc),
                         test_support::BackendTestName);

}  // namespace
}  // namespace run
