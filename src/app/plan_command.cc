/*
 * Turns the plan subcommand's options into a request and prints what the run would do, either on
 * one day or over a whole month. ReadPlanRequest checks the --date or --month text against today
 * and yields a PlanRequest. RunPlan then asks run::PlanDay or run::PlanMonth for the plan and
 * hands it to one of the three printers. The printers only format: every figure comes from the
 * plan objects. Names that come from files or settings go through the platform escaping helpers
 * before they are shown.
 */
#include "app/plan_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "platform/date_time_text.h"
#include "platform/failure.h"
#include "platform/visible_text.h"
#include "app/json_text.h"
#include "db/statement.h"
#include "run/day_record_file.h"
#include "run/day_state.h"
#include "run/fill_path.h"
#include "run/fill_rules.h"

namespace app {
namespace {

// Indexed by month number 1 to 12; the empty first entry lets plan.month index it directly.
constexpr const char* kMonthNames[] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                       "July", "August",  "September", "October", "November", "December"};

// "YYYY-MM-DD", or "YYYY-MM" (its first day) without `with_day`; nullopt when `text` is not of
// that form or names no such date.
std::optional<std::chrono::year_month_day> ParseDate(const std::string& text, bool with_day) {
  // day starts at 1 so that a month-only text yields the month's first day, since sscanf leaves it
  // untouched in that form.
  int year = 0, month = 0, day = 1;
  char rest = 0;
  // The trailing %c only matches when characters follow the last number, which raises the field
  // count past 3 (or 2), so the text is refused.
  const int fields = with_day ? std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &rest)
                              : std::sscanf(text.c_str(), "%4d-%2d%c", &year, &month, &rest);
  // The length check refuses short fields that sscanf accepts, such as "2024-3-5" (8 characters),
  // so an accepted text always has a two-digit month and day.
  if (fields != (with_day ? 3 : 2) || text.size() != (with_day ? 10u : 7u)) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // ok() catches numbers that parse but name no day: "2024-02-30" gives 3 fields and 10 characters
  // yet fails here, and a month of 13 fails the same way.
  if (!date.ok()) return std::nullopt;
  return date;
}

// Like ParseDate, but a refusal becomes a platform::Failure naming the option, the text as
// VisibleText shows it, and the expected form.
std::chrono::year_month_day DateOption(const char* option, const std::string& text, bool with_day) {
  const auto date = ParseDate(text, with_day);
  if (!date) {
    throw platform::Failure(fmt::format("{} {} is not a date of the form {}", option, platform::VisibleText(text),
                                        with_day ? "YYYY-MM-DD" : "YYYY-MM"));
  }
  return *date;
}

// The path of a day in a line of the month's table.
std::string MonthPathName(const run::DayDecision& decision) {
  // A switching day runs the first pass and then hands over to the second, which no single path
  // name says.
  if (decision.switches) return "first pass, switch to the second";
  return std::string(run::NamesOf(decision.path).month);
}

// The path column of a day that runs, with the month start's reset and a moved day's name.
std::string MonthPath(const run::MonthDay& day) {
  std::string path = MonthPathName(day.decision);
  // A month-start day also resets the phase flag. A moved working day's calendar name comes from a
  // file, so it is escaped.
  if (run::IsMonthStartDay(day.date().day)) path += ", flag to \"0\"";
  if (day.decision.day.kind == run::DayKind::kMovedWorkingDay) {
    path += ", " + platform::EscapedText(run::KindText(day.decision.day));
  }
  return path;
}

// Explains the flag by the path run::TopUpPath derives from it; any other value falls to the
// default.
std::string FlagMeaning(const std::string& flag) {
  switch (run::TopUpPath(flag)) {
    case run::FillPath::kFirstPass: return "first pass over the previous list";
    case run::FillPath::kSecondPass: return "second pass, with a daily quota of the previous list";
    default: return "neither \"0\" nor \"1\": no top-up and no hand-off (the month start still runs on the 10th)";
  }
}

}  // namespace

void AddPlanOptions(CLI::App& plan, PlanOptions& options) {
  CLI::Option* date = plan.add_option("--date", options.date, "the day, YYYY-MM-DD (default: today)");
  CLI::Option* month = plan.add_option("--month", options.month, "the month, YYYY-MM, as a calendar projected from today");
  CLI::Option* json = plan.add_flag("--json", options.json, "one JSON object");
  // Their forms stand where CLI11 would say TEXT: "--month: 1 required YYYY-MM missing".
  date->type_name("YYYY-MM-DD");
  month->type_name("YYYY-MM");
  // --month excludes both other options, so CLI11 refuses --month with --date or with --json when
  // it parses the command line.
  month->excludes(date);
  month->excludes(json);
}

PlanRequest ReadPlanRequest(const PlanOptions& options, const platform::LocalTime& today) {
  // Starts from today and keeps --json, so with neither option the request is today's day plan.
  PlanRequest request{.year = today.year, .month = today.month, .day = today.day, .json = options.json};
  if (!options.month.empty()) {
    const auto first = DateOption("--month", options.month, false);
    // The whole request is replaced, so day falls back to 1 and json to false.
    request = {.year = static_cast<int>(first.year()), .month = static_cast<int>(unsigned(first.month())),
               .whole_month = true};
    // A month that run::MonthIsOver reports cannot be projected from today; the message names
    // today's date.
    if (run::MonthIsOver(request.year, request.month, today)) {
      throw platform::Failure(
          fmt::format("{} is over: a plan starts today, {}", options.month, platform::DateText(today)));
    }
  } else if (!options.date.empty()) {
    // --date replaces only the date and keeps the json choice of the request above.
    const auto date = DateOption("--date", options.date, true);
    request.year = static_cast<int>(date.year());
    request.month = static_cast<int>(unsigned(date.month()));
    request.day = static_cast<int>(unsigned(date.day()));
  }
  return request;
}

void RunPlan(const PlanRequest& request, const run::RunSettings& settings,
             const std::filesystem::path& working_directory, const platform::LocalTime& today, std::ostream& out,
             std::ostream* verbose) {
  if (request.whole_month) {
    PrintMonthPlan(run::PlanMonth(settings, working_directory, request.year, request.month, today, verbose), today, out);
    return;
  }
  const run::DayPlan plan = run::PlanDay(settings, working_directory, request.year, request.month, request.day, verbose);
  // The JSON form prints the object alone, without the day record line, so the output stays one
  // JSON object.
  if (request.json) {
    PrintDayPlanJson(plan, out);
  } else {
    PrintDayPlan(plan, out);
    // The day record tells whether the day is done or what a start would finish.
    const auto record =
        run::ReadOwnDayRecord(working_directory / run::kDayRecordName, settings.campaign_name);
    // With no own day record, or a state that WhatAStartWouldDo leaves empty, no line is printed.
    // The state text is escaped before it is shown.
    const std::string state = record ? run::WhatAStartWouldDo(*record, platform::DateText(plan.date()), plan.decision.day.Runs()) : "";
    if (!state.empty()) out << fmt::format("day record:     {}\n", platform::EscapedText(state));
  }
}

void PrintDayPlan(const run::DayPlan& plan, std::ostream& out) {
  const run::DayDecision& decision = plan.decision;
  const std::string date = platform::DateText(plan.date());
  const run::KindOfDay& day = decision.day;
  // The calendar's name, as every line that shows it, escaped: it comes from a file.
  const std::string named = platform::EscapedText(run::KindText(day));
  // Three cases: a plain working day, another kind that still runs, and a day that does not run.
  const std::string kind = day.kind == run::DayKind::kWorking ? std::string("a working day")
                           : day.Runs() ? "a " + named + ": it runs as any working day"
                                        : "a " + named + ": the run writes its two log lines and nothing else";
  out << fmt::format("Plan for {} {}: {}\n", platform::WeekDayName(plan.date().week_day), date, kind);
  out << fmt::format("control mark:   {}\n", plan.control_mark ? "there"
                                                               : "not there yet: the run waits for it");
  out << fmt::format("phase flag:     {}: {}\n", platform::VisibleText(plan.flag), FlagMeaning(plan.flag));
  out << fmt::format("remaining (R):  {} users of the previous list not completed\n", plan.remaining);
  out << fmt::format("path:           {}\n", run::NamesOf(decision.path).plan);
  if (day.Runs()) out << fmt::format("rules:          {}\n", run::RulesText(day));
  // divisor and quota are optional, and each is printed only when the decision carries one.
  if (decision.divisor) {
    out << fmt::format("divisor:        {} (days left up to the 22nd; 0 on the 23rd, 65528 and up after it)\n",
                       *decision.divisor);
  }
  if (decision.quota) out << fmt::format("quota:          {} 'L' rows at most\n", *decision.quota);
  // One block per planned insert. An empty mark stands for the month start's unmarked rows, and
  // db::OnOneLine folds the statement as sent onto one line.
  for (const run::PlannedInsert& insert : plan.inserts) {
    out << fmt::format("{}:      adds {} rows {}\n", insert.statement, insert.rows,
                       insert.mark.empty() ? "unmarked (month start)" : "marked '" + insert.mark + "'");
    out << fmt::format("  limit line:   {}\n", insert.limit_line);
    out << fmt::format("  as sent:      {}\n", db::OnOneLine(insert.sent));
  }
  out << fmt::format("call list:      {} rows now, {} after the fill\n", plan.list_before, plan.list_after);
  out << fmt::format("hand-off:       {}\n", decision.exports ? "the whole list to Inf and the station file" : "none");
  // Compares with the flag read for the plan, to say whether the day changes it.
  out << fmt::format("flag after:     {}{}\n", platform::VisibleText(decision.flag_after),
                     decision.flag_after == plan.flag ? " (unchanged)" : " (switched)");
  if (decision.switches) out << "purge:          the 'L' rows of lst_obz_complete are deleted: the second pass starts\n";
}

void PrintDayPlanJson(const run::DayPlan& plan, std::ostream& out) {
  const run::DayDecision& decision = plan.decision;
  const platform::LocalTime& date = plan.date();
  // Doubled braces are literal braces in fmt. quota becomes null when the decision has none. The
  // flags and the calendar name go through the JSON string helpers, while kind and path are
  // written between plain quotes. month_start takes plan.Added with an empty mark.
  out << fmt::format(
      "{{\"date\": \"{:04}-{:02}-{:02}\", \"runs\": {}, \"kind\": \"{}\", \"kind_name\": {}, \"control_mark\": {}, "
      "\"flag\": {}, \"path\": \"{}\", "
      "\"remaining\": {}, \"quota\": {}, \"add\": {{\"L\": {}, \"S\": {}, \"month_start\": {}}}, "
      "\"list_after\": {}, \"flag_after\": {}}}\n",
      date.year, date.month, date.day, decision.day.Runs(), run::KindName(decision.day.kind),
      JsonStringOrNull(decision.day.name), plan.control_mark, JsonString(plan.flag),
      run::NamesOf(decision.path).json, plan.remaining, decision.quota ? std::to_string(*decision.quota) : "null",
      plan.Added("L"), plan.Added("S"), plan.Added(""), plan.list_after, JsonString(decision.flag_after));
}

void PrintMonthPlan(const run::MonthPlan& plan, const platform::LocalTime& today, std::ostream& out) {
  out << fmt::format("{} {}, projected from today, {}: flag {}, R = {}\n", kMonthNames[plan.month], plan.year,
                     platform::DateText(today), platform::VisibleText(plan.flag), plan.remaining);
  // The path column is as wide as its widest text, at least as wide as ever: a moved working
  // day's name of any length keeps the limit and the quota in line.
  std::size_t path_width = 36;
  for (const run::MonthDay& day : plan.days) {
    // Only future days that run show a path, so past and idle days never widen the column. The
    // extra 2 keeps a gap before the limit: a path 40 wide gives a width of 42.
    if (!day.past && day.decision.day.Runs()) path_width = std::max(path_width, platform::DisplayWidth(MonthPath(day)) + 2);
  }
  // The header pads "path" to the same width as the rows, so the limit and quota columns line up.
  out << fmt::format("{:<11}{:<9}{}{:>6}{:>11}\n", "day", "run", platform::Padded("path", path_width), "limit",
                     "'L' quota");
  for (const run::MonthDay& day : plan.days) {
    const run::DayDecision& decision = day.decision;
    // The first three letters of the weekday, then day and month: Tuesday the 5th of March gives
    // "Tue 05.03".
    const std::string date = fmt::format("{} {:02}.{:02}", std::string(platform::WeekDayName(day.date().week_day)).substr(0, 3),
                                         day.date().day, day.date().month);
    // Past days and days that do not run get a short line with no limit or quota columns.
    if (day.past) {
      out << fmt::format("{:<11}{}\n", date, "past");
      continue;
    }
    if (!decision.day.Runs()) {
      out << fmt::format("{:<11}{}\n", date, platform::EscapedText(run::KindText(decision.day)));
      continue;
    }
    // A running day without a quota shows "-" in the last column.
    out << fmt::format("{:<11}{:<9}{}{:>6}{:>11}\n", date, "run", platform::Padded(MonthPath(day), path_width),
                       decision.day.rules.list_limit, decision.quota ? std::to_string(*decision.quota) : "-");
  }
  out << fmt::format("Completions arriving between runs are not foreseen: R is taken as {} on every day.\n",
                     plan.remaining);
  if (plan.tenth_off) {
    const run::KindOfDay& tenth = *plan.tenth_off;
    // A holiday shows the calendar's name and any other kind shows the weekday name; both are
    // escaped.
    out << fmt::format("The 10th is a {}: no month start and no reset of the flag this month.\n",
                       platform::EscapedText(tenth.kind == run::DayKind::kHoliday
                                                 ? run::KindText(tenth)
                                                 : std::string(platform::WeekDayName(tenth.date.week_day))));
  }
}

}  // namespace app
