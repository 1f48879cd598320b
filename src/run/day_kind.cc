/*
 * Turns a date into its kind of day and the rules its week day sets, and spells kinds out as text.
 * KindOf starts from the week day, lets a calendar listing override the kind, and always takes the
 * rules from RulesOf. RulesOf reads a fixed table with one row per week day. The text functions
 * read only the KindOfDay they are given.
 */
#include "run/day_kind.h"

#include <fmt/format.h>

namespace run {
namespace {

// The call list's size by week day: Friday's run fills it for the weekend as well. A hand-off
// whose file holds fewer than 8 bytes a number of a full list, for a list of at least that many
// rows, is made again (Monday to Friday).
struct WeekDayRow {
  int week_day;
  std::int64_t list_limit;
  bool repeats_short_file;
};
// Friday's 18000 covers the weekend; Saturday and Sunday never repeat a short file.
constexpr WeekDayRow kWeekDays[] = {
    {platform::kSunday, 6000, false},   {platform::kMonday, 6000, true}, {platform::kTuesday, 6000, true},
    {platform::kWednesday, 6000, true}, {platform::kThursday, 6000, true}, {platform::kFriday, 18000, true},
    {platform::kSaturday, 6000, false},
};
constexpr std::uintmax_t kBytesPerNumber = 8;

}  // namespace

WeekDayRules RulesOf(int week_day) {
  for (const WeekDayRow& row : kWeekDays) {
    if (row.week_day != week_day) continue;
    WeekDayRules rules;
    rules.list_limit = row.list_limit;
    if (row.repeats_short_file) {
      // For a 6000 limit this is a 48000-byte threshold and 5999; on Friday it is 144000 and
      // 17999.
      rules.repeat = dialer::RepeatRule{kBytesPerNumber * static_cast<std::uintmax_t>(row.list_limit), row.list_limit - 1};
    }
    return rules;
  }
  // A week day not in the table gets a zero limit and no repeat.
  return {};
}

KindOfDay KindOf(const platform::LocalTime& date, const Calendar& calendar) {
  KindOfDay day;
  day.date = platform::DateOf(date.year, date.month, date.day);
  const int week_day = day.date.week_day;
  const bool weekend = week_day == platform::kSaturday || week_day == platform::kSunday;
  day.kind = weekend ? DayKind::kWeekend : DayKind::kWorking;
  if (const ListedDay* listed = calendar.Find(day.date)) {
    // A listing overrides the week day either way, so a listed Tuesday that does not run becomes a
    // holiday.
    day.kind = listed->runs ? DayKind::kMovedWorkingDay : DayKind::kHoliday;
    day.name = listed->name;
  }
  // A moved Saturday still gets Saturday's 6000 and no repeat.
  day.rules = RulesOf(week_day);
  return day;
}

std::string KindText(const KindOfDay& day) {
  const auto named = [&](const char* kind) { return day.name.empty() ? std::string(kind) : fmt::format("{} ({})", kind, day.name); };
  switch (day.kind) {
    case DayKind::kWorking: return "working day";
    case DayKind::kWeekend: return "weekend";
    case DayKind::kHoliday: return named("holiday");
    case DayKind::kMovedWorkingDay: return named("moved working day");
  }
  return "";
}

std::string DayOffText(const KindOfDay& day) {
  // Every other kind names its week day, as in "falls on a Sunday".
  if (day.kind == DayKind::kHoliday) return "is a " + KindText(day);
  return fmt::format("falls on a {}", platform::WeekDayName(day.date.week_day));
}

std::string RulesText(const KindOfDay& day) {
  return fmt::format("{}'s: the list grows to {} rows, a short station file is {}", platform::WeekDayName(day.date.week_day),
                     day.rules.list_limit, day.rules.repeat ? "made again" : "not made again");
}

std::string_view KindName(DayKind kind) {
  switch (kind) {
    case DayKind::kWorking: return "working";
    case DayKind::kWeekend: return "weekend";
    case DayKind::kHoliday: return "holiday";
    case DayKind::kMovedWorkingDay: return "moved_working_day";
  }
  return "";
}

}  // namespace run
