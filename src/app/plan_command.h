#pragma once
// `dailyfill plan`: what the run on a day would do (--date, default today; --json for one JSON
// object), or the month as a calendar projected from today (--month). Reads only.

#include <filesystem>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/clock.h"
#include "run/day_plan.h"
#include "run/month_plan.h"
#include "run/run_settings.h"

namespace app {

struct PlanOptions {
  std::string date;   // YYYY-MM-DD; empty = today
  std::string month;  // YYYY-MM; empty = a day's plan
  bool json = false;
};

// Adds the options of the subcommand `plan` to it; they go to `options`.
void AddPlanOptions(CLI::App& plan, PlanOptions& options);

// What is planned: a day, or with `whole_month` the month of year-month.
struct PlanRequest {
  int year = 0;
  int month = 0;
  int day = 1;
  bool whole_month = false;
  bool json = false;
};

// The request `options` make on `today`. A date that is not one, or a month already over, throws a
// platform::Failure naming the option: the user's input is invalid.
PlanRequest ReadPlanRequest(const PlanOptions& options, const platform::LocalTime& today);

// Plans as `request` asks and prints the plan to `out`. A failure to read the data is thrown.
void RunPlan(const PlanRequest& request, const run::RunSettings& settings,
             const std::filesystem::path& working_directory, const platform::LocalTime& today, std::ostream& out,
             std::ostream* verbose);

void PrintDayPlan(const run::DayPlan& plan, std::ostream& out);
// One JSON object: date, runs, control_mark, flag, path, remaining, quota, add {L, S, month_start},
// list_after, flag_after.
void PrintDayPlanJson(const run::DayPlan& plan, std::ostream& out);
void PrintMonthPlan(const run::MonthPlan& plan, const platform::LocalTime& today, std::ostream& out);

}  // namespace app
