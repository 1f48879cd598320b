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
#include "run/run_settings.h"

namespace run {

struct MonthDay {
  bool past = false;  // before today: nothing projected beyond the day's kind
  // What the day would do: its kind (the date is decision.day.date), path, the rows the list may
  // grow to, the second pass's quota, the switch.
  DayDecision decision;

  const platform::LocalTime& date() const { return decision.day.date; }
};

struct MonthPlan {
  int year = 0;
  int month = 0;
  std::string flag;            // today's
  std::int64_t remaining = 0;  // today's R
  std::vector<MonthDay> days;  // every day of the month
  // The 10th when it does not run (a weekend): no month start, no reset of the flag.
  std::optional<KindOfDay> tenth_off;
};

// Whether the month `year`-`month` ended before `today`: there is nothing left to project.
bool MonthIsOver(int year, int month, const platform::LocalTime& today);

// The month `year`-`month` projected from `today` with `flag` and `remaining`, its days' kinds by
// `calendar`; the month may not end before today.
MonthPlan ProjectMonth(int year, int month, const platform::LocalTime& today, const std::string& flag,
                       std::int64_t remaining, const Calendar& calendar);

// The same from the working directory's Flag.txt and the campaign database's R; reads only.
MonthPlan PlanMonth(const RunSettings& settings, const std::filesystem::path& working_directory, int year, int month,
                    const platform::LocalTime& today, std::ostream* verbose = nullptr);

}  // namespace run
