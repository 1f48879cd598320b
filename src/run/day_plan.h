#pragma once
// What the run on a given date would do with the data as it stands, found by reading only: the
// path its fill takes, its limit lines and quota, each insert as it would be sent and the rows it
// would add. The rows are counted by a query over each insert's select with its limit, the 'L'
// insert before the 'S' insert whose room it takes; nothing is inserted, locked or rolled back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "run/day_decision.h"
#include "run/run_settings.h"

namespace run {

// One insert the fill would execute.
struct PlannedInsert {
  std::string statement;   // "SQLQuery3", "SQLQuery4", "SQLQuery5"
  std::string mark;        // "L", "S", or "" for the month start's unmarked rows
  std::string limit_line;  // its line 5
  std::string sent;        // the whole text as the campaign database would receive it
  std::int64_t rows = 0;   // the rows it would add
};

struct DayPlan {
  bool control_mark = false;  // the day's control mark is in ctrl_lst_obz now
  std::string flag;           // Flag.txt's first line
  std::int64_t remaining = 0; // R as counted now
  // What the day would do: its kind (the date is decision.day.date), path, limits and quota, the
  // flag after it and whether it switches and hands the list over.
  DayDecision decision;
  std::vector<PlannedInsert> inserts;  // in the order the run executes them
  std::int64_t list_before = 0;        // the call list's rows now
  std::int64_t list_after = 0;         // and after the inserts

  const platform::LocalTime& date() const { return decision.day.date; }
  // Rows added by the insert of `mark` ("L", "S", ""), 0 where it does not run.
  std::int64_t Added(const std::string& mark) const;
};

// The plan of the run on `date` (its week_day is taken from the calendar) in `working_directory`,
// with `settings`. Reads Flag.txt and the campaign database; writes nothing. Each statement is
// written to `verbose` when it is not null.
DayPlan PlanDay(const RunSettings& settings, const std::filesystem::path& working_directory, int year, int month,
                int day, std::ostream* verbose = nullptr);

}  // namespace run
