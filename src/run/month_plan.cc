#include "run/month_plan.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "campaign_db/campaign_connection.h"
#include "campaign_db/campaign_statements.h"
#include "db/statement.h"
#include "platform/failure.h"
#include "platform/text_file.h"
#include "run/day_decision.h"
#include "run/fill_rules.h"

namespace run {
namespace {

using std::chrono::sys_days;

sys_days DayOf(int year, int month, int day) {
  return std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
         std::chrono::day{static_cast<unsigned>(day)};
}

// The date of `day` with its week day.
platform::LocalTime DateOf(sys_days day) {
  const std::chrono::year_month_day date{day};
  const int y = static_cast<int>(date.year());
  const int m = static_cast<int>(static_cast<unsigned>(date.month()));
  const int d = static_cast<int>(static_cast<unsigned>(date.day()));
  return {.year = y, .month = m, .day = d, .week_day = platform::WeekDayOf(y, m, d)};
}

// `flag` carried through the run on `day`, as its fill would: its path, and the flag it leaves.
MonthDay ProjectRun(MonthDay day, std::string& flag, std::int64_t remaining) {
  day.limit = ListLimit(day.date.week_day);
  const DayDecision decision =
      DecideSwitch(DecideDay({day.date.day, day.date.week_day, flag, remaining}), remaining);
  day.path = decision.path;
  day.quota = decision.quota;
  day.switches = decision.switches;
  flag = decision.flag_after;
  return day;
}

}  // namespace

bool MonthIsOver(int year, int month, const platform::LocalTime& today) {
  return std::pair(year, month) < std::pair(today.year, today.month);
}

MonthPlan ProjectMonth(int year, int month, const platform::LocalTime& today, const std::string& flag,
                       std::int64_t remaining) {
  const std::chrono::year_month_day_last last_day{std::chrono::year{year} /
                                                 std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
  if (!last_day.ok()) throw platform::Failure(fmt::format("no month {:04}-{:02}", year, month));
  const sys_days first = DayOf(year, month, 1);
  const sys_days last{last_day};
  const sys_days now = DayOf(today.year, today.month, today.day);
  if (MonthIsOver(year, month, today)) {
    throw platform::Failure(fmt::format("{:04}-{:02} is over: a plan starts today, {:04}-{:02}-{:02}", year, month,
                                        today.year, today.month, today.day));
  }

  MonthPlan plan{year, month, flag, remaining, {}, std::nullopt};
  std::string projected_flag = flag;
  // The runs between today and the month carry the flag into it.
  for (sys_days d = now; d < first; d += std::chrono::days{1}) {
    MonthDay between;
    between.date = DateOf(d);
    if (!IsWeekend(between.date.week_day)) ProjectRun(between, projected_flag, remaining);
  }
  for (sys_days d = first; d <= last; d += std::chrono::days{1}) {
    MonthDay entry;
    entry.date = DateOf(d);
    if (IsMonthStartDay(entry.date.day) && IsWeekend(entry.date.week_day)) plan.weekend_tenth = entry.date.week_day;
    if (d < now) {
      entry.past = true;
    } else if (IsWeekend(entry.date.week_day)) {
      entry.path = FillPath::kWeekend;
    } else {
      entry = ProjectRun(entry, projected_flag, remaining);
    }
    plan.days.push_back(entry);
  }
  return plan;
}

MonthPlan PlanMonth(const RunSettings& settings, const std::filesystem::path& working_directory, int year, int month,
                    const platform::LocalTime& today, std::ostream* verbose) {
  const std::string flag = platform::ReadFirstLine(working_directory / kFlagFileName);
  db::Database database = campaign_db::MakeCampaignConnection(settings.campaign, working_directory);
  db::Statement SQLQuery2("SQLQuery2", database, verbose, campaign_db::RemainingCountText());
  SQLQuery2.Open();
  const std::int64_t remaining = SQLQuery2.FieldByName("cnt").AsInteger();
  return ProjectMonth(year, month, today, flag, remaining);
}

}  // namespace run
