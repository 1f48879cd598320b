/*
 * Projects each day of a month through the fill's day decision, carrying the phase flag from run
 * to run while the remaining count stays as it is today. ProjectMonth first replays the days from
 * today up to the month's first, so the flag enters the month as those runs would leave it. It
 * then decides each day from today on, while days before today keep only their kind. PlanMonth
 * reads today's flag and count before calling it.
 */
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

// The kind of `day`.
KindOfDay KindOfDayAt(sys_days day, const Calendar& calendar) {
  const std::chrono::year_month_day date{day};
  return KindOf(platform::DateOf(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                                 static_cast<int>(static_cast<unsigned>(date.day()))),
                calendar);
}

// The day of `kind` with `flag` carried through its run, as its fill would decide it.
DayDecision ProjectRun(const KindOfDay& kind, std::string& flag, std::int64_t remaining) {
  // The next run starts from this one's flag_after, so the caller's `flag` must be the value
  // before `kind`'s run.
  const DayDecision decision = DecideSwitch(DecideDay({kind, kind.date.day, flag, remaining}), remaining);
  flag = decision.flag_after;
  return decision;
}

}  // namespace

bool MonthIsOver(int year, int month, const platform::LocalTime& today) {
  return std::pair(year, month) < std::pair(today.year, today.month);
}

MonthPlan ProjectMonth(int year, int month, const platform::LocalTime& today, const std::string& flag,
                       std::int64_t remaining, const Calendar& calendar) {
  // A month outside 1 to 12, such as 13, gives a last day that is not ok and the Failure below.
  const std::chrono::year_month_day_last last_day{std::chrono::year{year} /
                                                 std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
  if (!last_day.ok()) throw platform::Failure(fmt::format("no month {:04}-{:02}", year, month));
  const sys_days first = DayOf(year, month, 1);
  const sys_days last{last_day};
  const sys_days now = DayOf(today.year, today.month, today.day);
  // Only a month before today's throws; today's month passes, and its earlier days are marked
  // past.
  if (MonthIsOver(year, month, today)) {
    throw platform::Failure(fmt::format("{:04}-{:02} is over: a plan starts today, {:04}-{:02}-{:02}", year, month,
                                        today.year, today.month, today.day));
  }

  MonthPlan plan{year, month, flag, remaining, {}, std::nullopt};
  std::string projected_flag = flag;
  // The runs between today and the month carry the flag into it.
  for (sys_days d = now; d < first; d += std::chrono::days{1}) ProjectRun(KindOfDayAt(d, calendar), projected_flag, remaining);
  for (sys_days d = first; d <= last; d += std::chrono::days{1}) {
    const KindOfDay kind = KindOfDayAt(d, calendar);
    // The 10th is kept only when it does not run, so the plan can show the month start that will
    // not happen.
    if (IsMonthStartDay(kind.date.day) && !kind.Runs()) plan.tenth_off = kind;
    MonthDay entry;
    entry.past = d < now;
    entry.decision.day = kind;
    // Past days do not advance projected_flag, so in today's month the projection starts from
    // today's own flag.
    if (!entry.past) entry.decision = ProjectRun(kind, projected_flag, remaining);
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
  // The same count is used for every projected day, since completions between runs are not
  // foreseen.
  const std::int64_t remaining = SQLQuery2.FieldByName("cnt").AsInteger();
  return ProjectMonth(year, month, today, flag, remaining, settings.calendar.listed);
}

}  // namespace run
