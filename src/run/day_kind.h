#pragma once
// What kind of day a date is: whether the daily run does anything on it, and why not, and the
// rules of its week day that shape its fill and its hand-off. Every part of the job that asks
// "does this day run, and by which rules" asks here: the run, plan, the month's projection, the
// month-start check and the export.

#include <cstdint>
#include <optional>
#include <string>

#include "dialer/call_list_export.h"
#include "platform/clock.h"

namespace run {

enum class DayKind {
  kWorking,  // Monday to Friday: the run waits for the control mark and fills
  kWeekend,  // Saturday or Sunday: the run writes its two log lines and nothing else
};

// The rules a day takes from its week day.
struct WeekDayRules {
  std::int64_t list_limit = 0;               // the rows the call list may grow to: 18000 on Friday, 6000 otherwise
  std::optional<dialer::RepeatRule> repeat;  // Monday to Friday: a station file short for a full list is made again
};

struct KindOfDay {
  platform::LocalTime date;  // the day; its week_day is set
  DayKind kind = DayKind::kWorking;
  WeekDayRules rules;

  // Whether the run goes past its start line on this day.
  bool Runs() const { return kind == DayKind::kWorking; }
};

// The kind of the day of `date` (its year, month and day).
KindOfDay KindOf(const platform::LocalTime& date);

// The rules of `week_day` (platform::kSunday .. platform::kSaturday).
WeekDayRules RulesOf(int week_day);

// "working day", "weekend": the kind in a few words.
std::string KindText(const KindOfDay& day);

}  // namespace run
