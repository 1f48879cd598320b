#pragma once
// The runs of a month as the fill's rules project them from today's phase flag and remaining count
// R: completions arriving between runs are not foreseen, so R stays as it is today.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "run/day_decision.h"
#include "run/unit1.h"

namespace run {

struct MonthDay {
  platform::LocalTime date;  // its week_day is set
  bool past = false;         // before today: nothing projected
  // kWeekend, kNoTopUp, kMonthStart, kFirstPass or kSecondPass.
  FillPath path = FillPath::kNotReached;
  bool switches = false;              // the switch to the second pass: flag "1" and the purge
  std::int64_t limit = 0;             // the rows the list may grow to
  std::optional<std::int64_t> quota;  // the second pass's 'L' quota
};

struct MonthPlan {
  int year = 0;
  int month = 0;
  std::string flag;            // today's
  std::int64_t remaining = 0;  // today's R
  std::vector<MonthDay> days;  // every day of the month
  // The 10th's week day when it falls on a Saturday or Sunday: no month start, no reset of the flag.
  std::optional<int> weekend_tenth;
};

// Whether the month `year`-`month` ended before `today`: there is nothing left to project.
bool MonthIsOver(int year, int month, const platform::LocalTime& today);

// The month `year`-`month` projected from `today` with `flag` and `remaining`; the month may not
// end before today.
MonthPlan ProjectMonth(int year, int month, const platform::LocalTime& today, const std::string& flag,
                       std::int64_t remaining);

// The same from the working directory's Flag.txt and the campaign database's R; reads only.
MonthPlan PlanMonth(const RunSettings& settings, const std::filesystem::path& working_directory, int year, int month,
                    const platform::LocalTime& today, std::ostream* verbose = nullptr);

}  // namespace run
