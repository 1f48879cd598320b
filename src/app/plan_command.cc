#include "app/plan_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "platform/date_time_text.h"
#include "platform/failure.h"
#include "platform/visible_text.h"
#include "run/day_record.h"
#include "run/fill_rules.h"

namespace app {
namespace {

constexpr const char* kWeekDayNames[] = {"", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                       "July", "August",  "September", "October", "November", "December"};

// "YYYY-MM-DD", or "YYYY-MM" (its first day) without `with_day`; nullopt when `text` is not of
// that form or names no such date.
std::optional<std::chrono::year_month_day> ParseDate(const std::string& text, bool with_day) {
  int year = 0, month = 0, day = 1;
  char rest = 0;
  const int fields = with_day ? std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &rest)
                              : std::sscanf(text.c_str(), "%4d-%2d%c", &year, &month, &rest);
  if (fields != (with_day ? 3 : 2) || text.size() != (with_day ? 10u : 7u)) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::chrono::year_month_day DateOption(const char* option, const std::string& text, bool with_day) {
  const auto date = ParseDate(text, with_day);
  if (!date) {
    throw platform::Failure(fmt::format("{} {} is not a date of the form {}", option, platform::VisibleText(text),
                                        with_day ? "YYYY-MM-DD" : "YYYY-MM"));
  }
  return *date;
}

const char* PathName(run::FillPath path) {
  switch (path) {
    case run::FillPath::kWeekend: return "weekend: no run";
    case run::FillPath::kNoTopUp: return "no top-up: the flag is neither \"0\" nor \"1\"";
    case run::FillPath::kMonthStart: return "month start";
    case run::FillPath::kFirstPass: return "first pass";
    case run::FillPath::kSecondPass: return "second pass";
    case run::FillPath::kNotReached: break;
  }
  return "";
}

// The path of a day in a line of the month's table.
const char* MonthPathName(const run::MonthDay& day) {
  if (day.switches) return "first pass, switch to the second";
  switch (day.path) {
    case run::FillPath::kNoTopUp: return "no top-up (flag)";
    case run::FillPath::kMonthStart: return "* month start";
    default: return PathName(day.path);
  }
}

const char* JsonPathName(run::FillPath path) {
  switch (path) {
    case run::FillPath::kWeekend: return "weekend";
    case run::FillPath::kNoTopUp: return "none";
    case run::FillPath::kMonthStart: return "month_start";
    case run::FillPath::kFirstPass: return "first_pass";
    case run::FillPath::kSecondPass: return "second_pass";
    case run::FillPath::kNotReached: break;
  }
  return "";
}

std::string FlagMeaning(const std::string& flag) {
  switch (run::TopUpPath(flag)) {
    case run::FillPath::kFirstPass: return "first pass over the previous list";
    case run::FillPath::kSecondPass: return "second pass, with a daily quota of the previous list";
    default: return "neither \"0\" nor \"1\": no top-up and no hand-off (the month start still runs on the 10th)";
  }
}

// The number of bytes of the UTF-8 sequence at `at`, or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = at + 1; i < at + length; ++i) {
    if ((byte(i) >> 6) != 2) return 0;
  }
  return length;
}

// `text` as a JSON string; a byte that is not UTF-8 becomes U+FFFD.
std::string JsonString(const std::string& text) {
  std::string result = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t length = Utf8Length(text, at);
    if (c == '"' || c == '\\') {
      result += '\\';
      result += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      result += fmt::format("\\u{:04x}", c);
    } else if (length == 0) {
      result += "\\ufffd";
      at += 1;
      continue;
    } else {
      result.append(text, at, length);
      at += length;
      continue;
    }
    ++at;
  }
  return result + "\"";
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

void AddPlanOptions(CLI::App& plan, PlanOptions& options) {
  CLI::Option* date = plan.add_option("--date", options.date, "the day, YYYY-MM-DD (default: today)");
  CLI::Option* month = plan.add_option("--month", options.month, "the month, YYYY-MM, as a calendar projected from today");
  CLI::Option* json = plan.add_flag("--json", options.json, "one JSON object");
  // Their forms stand where CLI11 would say TEXT: "--month: 1 required YYYY-MM missing".
  date->type_name("YYYY-MM-DD");
  month->type_name("YYYY-MM");
  month->excludes(date);
  month->excludes(json);
}

PlanRequest ReadPlanRequest(const PlanOptions& options, const platform::LocalTime& today) {
  PlanRequest request{.year = today.year, .month = today.month, .day = today.day, .json = options.json};
  if (!options.month.empty()) {
    const auto first = DateOption("--month", options.month, false);
    request = {.year = static_cast<int>(first.year()), .month = static_cast<int>(unsigned(first.month())),
               .whole_month = true};
    if (run::MonthIsOver(request.year, request.month, today)) {
      throw platform::Failure(
          fmt::format("{} is over: a plan starts today, {}", options.month, platform::DateText(today)));
    }
  } else if (!options.date.empty()) {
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
  if (request.json) {
    PrintDayPlanJson(plan, out);
  } else {
    PrintDayPlan(plan, out);
    // The day record tells whether the day is done or what a start would finish.
    const auto record = run::ReadDayRecord(working_directory / run::kDayRecordName);
    const std::string state = record ? run::WhatAStartWouldDo(*record, platform::DateText(plan.date)) : "";
    if (!state.empty()) out << fmt::format("day record:     {}\n", state);
  }
}

void PrintDayPlan(const run::DayPlan& plan, std::ostream& out) {
  const std::string date = platform::DateText(plan.date);
  out << fmt::format("Plan for {} {}: {}\n", kWeekDayNames[plan.date.week_day], date,
                     plan.runs ? "a working day" : "a weekend day: the run writes its two log lines and nothing else");
  out << fmt::format("control mark:   {}\n", plan.control_mark ? "there"
                                                               : "not there yet: the run waits for it");
  out << fmt::format("phase flag:     {}: {}\n", platform::VisibleText(plan.flag), FlagMeaning(plan.flag));
  out << fmt::format("remaining (R):  {} users of the previous list not completed\n", plan.remaining);
  out << fmt::format("path:           {}\n", PathName(plan.path));
  if (plan.divisor) {
    out << fmt::format("divisor:        {} (days left up to the 22nd; 0 on the 23rd, 65528 and up after it)\n",
                       *plan.divisor);
  }
  if (plan.quota) out << fmt::format("quota:          {} 'L' rows at most\n", *plan.quota);
  for (const run::PlannedInsert& insert : plan.inserts) {
    out << fmt::format("{}:      adds {} rows {}\n", insert.statement, insert.rows,
                       insert.mark.empty() ? "unmarked (month start)" : "marked '" + insert.mark + "'");
    out << fmt::format("  limit line:   {}\n", insert.limit_line);
    out << fmt::format("  as sent:      {}\n", OneLine(insert.sent));
  }
  out << fmt::format("call list:      {} rows now, {} after the fill\n", plan.list_before, plan.list_after);
  out << fmt::format("hand-off:       {}\n", plan.exports ? "the whole list to Inf and the station file" : "none");
  out << fmt::format("flag after:     {}{}\n", platform::VisibleText(plan.flag_after),
                     plan.flag_after == plan.flag ? " (unchanged)" : " (switched)");
  if (plan.switches) out << "purge:          the 'L' rows of lst_obz_complete are deleted: the second pass starts\n";
}

void PrintDayPlanJson(const run::DayPlan& plan, std::ostream& out) {
  out << fmt::format(
      "{{\"date\": \"{:04}-{:02}-{:02}\", \"runs\": {}, \"control_mark\": {}, \"flag\": {}, \"path\": \"{}\", "
      "\"remaining\": {}, \"quota\": {}, \"add\": {{\"L\": {}, \"S\": {}, \"month_start\": {}}}, "
      "\"list_after\": {}, \"flag_after\": {}}}\n",
      plan.date.year, plan.date.month, plan.date.day, plan.runs, plan.control_mark, JsonString(plan.flag),
      JsonPathName(plan.path), plan.remaining, plan.quota ? std::to_string(*plan.quota) : "null", plan.Added("L"),
      plan.Added("S"), plan.Added(""), plan.list_after, JsonString(plan.flag_after));
}

void PrintMonthPlan(const run::MonthPlan& plan, const platform::LocalTime& today, std::ostream& out) {
  out << fmt::format("{} {}, projected from today, {}: flag {}, R = {}\n", kMonthNames[plan.month], plan.year,
                     platform::DateText(today), platform::VisibleText(plan.flag), plan.remaining);
  out << fmt::format("{:<11}{:<9}{:<36}{:>6}{:>11}\n", "day", "run", "path", "limit", "'L' quota");
  for (const run::MonthDay& day : plan.days) {
    const std::string date =
        fmt::format("{} {:02}.{:02}", std::string(kWeekDayNames[day.date.week_day]).substr(0, 3), day.date.day,
                    day.date.month);
    if (day.past) {
      out << fmt::format("{:<11}{}\n", date, "past");
      continue;
    }
    if (day.path == run::FillPath::kWeekend) {
      out << fmt::format("{:<11}{}\n", date, "weekend");
      continue;
    }
    std::string path = MonthPathName(day);
    if (run::IsMonthStartDay(day.date.day)) path += ", flag to \"0\"";
    out << fmt::format("{:<11}{:<9}{:<36}{:>6}{:>11}\n", date, "run", path, day.limit,
                       day.quota ? std::to_string(*day.quota) : "-");
  }
  out << fmt::format("Completions arriving between runs are not foreseen: R is taken as {} on every day.\n",
                     plan.remaining);
  if (plan.weekend_tenth) {
    out << fmt::format("The 10th is a {}: no month start and no reset of the flag this month.\n",
                       kWeekDayNames[*plan.weekend_tenth]);
  }
}

}  // namespace app
