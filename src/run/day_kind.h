#pragma once
// What kind of day a date is: whether the daily run does anything on it, and why not, and the
// rules of its week day that shape its fill and its hand-off. Every part of the job that asks
// "does this day run, and by which rules" asks here: the run, plan, the month's projection, the
// month-start check and the export.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialer/call_list_export.h"
#include "platform/clock.h"
#include "run/calendar.h"

namespace run {

enum class DayKind {
  kWorking,          // Monday to Friday: the run waits for the control mark and fills
  kWeekend,          // Saturday or Sunday: the run writes its two log lines and nothing else
  kHoliday,          // a date the calendar lists as not running: as a weekend
  kMovedWorkingDay,  // a Saturday or Sunday the calendar lists as running: as a working day
};

// The rules a day takes from its week day.
struct WeekDayRules {
  std::int64_t list_limit = 0;               // the rows the call list may grow to: 18000 on Friday, 6000 otherwise
  std::optional<dialer::RepeatRule> repeat;  // Monday to Friday: a station file short for a full list is made again
};

struct KindOfDay {
  platform::LocalTime date;  // the day; its week_day is set
  DayKind kind = DayKind::kWorking;
  std::string name;  // a listed day's name from the calendar; "" otherwise
  // By the week day, whatever the calendar says: a moved Saturday fills 6000 and makes one pass.
  WeekDayRules rules;

  // Whether the run goes past its start line on this day.
  bool Runs() const { return kind == DayKind::kWorking || kind == DayKind::kMovedWorkingDay; }
};

// The kind of the day of `date` (its year, month and day), as its week day and `calendar` make it.
KindOfDay KindOf(const platform::LocalTime& date, const Calendar& calendar);

// The rules of `week_day` (platform::kSunday .. platform::kSaturday).
WeekDayRules RulesOf(int week_day);

// "working day", "weekend", "holiday (New Year)", "moved working day (for 4 January)": the kind
// in a few words, with its name.
std::string KindText(const KindOfDay& day);
// "falls on a Sunday", "is a holiday (New Year)": a day that does not run, as a sentence on the
// 10th says it.
std::string DayOffText(const KindOfDay& day);
// "Saturday's: the list grows to 6000 rows, a short station file is not made again": the rules a
// day takes from its week day, whatever the calendar says of it.
std::string RulesText(const KindOfDay& day);
// "working", "weekend", "holiday", "moved_working_day": the kind as plan --json and history --json
// spell it.
std::string_view KindName(DayKind kind);

}  // namespace run
