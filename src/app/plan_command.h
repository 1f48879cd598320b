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
#include "run/unit1.h"

namespace app {

struct PlanOptions {
  std::string date;   // YYYY-MM-DD; empty = today
  std::string month;  // YYYY-MM; empty = a day's plan
  bool json = false;
};

// Adds the subcommand to `cli`; its options go to `options`.
CLI::App* AddPlanCommand(CLI::App& cli, PlanOptions& options);

// Plans as `options` ask and prints the plan to `out`. Returns the exit status: 0, or 2 for a
// month already over (written to `err`). A failure to read the data is thrown.
int RunPlan(const PlanOptions& options, const run::RunSettings& settings, const std::filesystem::path& working_directory,
            platform::Clock& clock, std::ostream& out, std::ostream& err, std::ostream* verbose);

void PrintDayPlan(const run::DayPlan& plan, std::ostream& out);
// One JSON object: date, runs, control_mark, flag, path, remaining, quota, add {L, S, month_start},
// list_after, flag_after.
void PrintDayPlanJson(const run::DayPlan& plan, std::ostream& out);
void PrintMonthPlan(const run::MonthPlan& plan, const platform::LocalTime& today, std::ostream& out);

}  // namespace app
