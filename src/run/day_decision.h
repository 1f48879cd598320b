#pragma once
// The decision of a working day's fill, in the two stages the run takes it: before the inserts,
// from the day of the month at the fill, the week day of the day the run started, the flag read
// and R; after the hand-off of a first pass, from R counted again. Pure functions: the run
// performs the decision with its statements, `plan` and `plan --month` foresee it.

#include <cstdint>
#include <optional>
#include <string>

#include "db/statement.h"

namespace run {

// The way a run went through the daily fill.
enum class FillPath {
  kNotReached,  // not (yet) at the fill: a failure before it, or the run still going
  kWeekend,     // Saturday or Sunday: the two log lines and nothing else
  kNoTopUp,     // the flag held neither "0" nor "1": Inf emptied, nothing added or handed over
  kMonthStart,  // the 10th with enough users left: the month-start insert, the flag back to "0"
  kFirstPass,   // flag "0": the 'L' and 'S' inserts; may end in the switch to the second pass
  kSecondPass,  // flag "1": the 'L' insert under the daily quota, then the 'S' insert
};

// The phase flag's values: the first pass over the previous list, the second with a daily quota.
inline constexpr const char* kFirstPassFlag = "0";
inline constexpr const char* kSecondPassFlag = "1";

// The limit and filter lines an insert is sent with.
struct InsertLines {
  std::string limit;                  // replaces the limit line
  std::optional<std::string> filter;  // replaces the completion filter's line; none: as stored
};

// Sets `lines` on the insert `statement`.
void SetInsertLines(db::Statement& statement, const InsertLines& lines);

// What the fill decides from.
struct DayFacts {
  int day_of_month = 0;        // read at the fill: a wait that ends after midnight gives the next day
  int week_day = 0;            // of the day the run started: platform::kSunday .. platform::kSaturday
  std::string flag;            // Flag.txt's first line, as read before the fill
  std::int64_t remaining = 0;  // R: the previous list's users not yet completed
};

// What a working day's fill does. A plain value, so that it can be recorded and read back.
struct DayDecision {
  FillPath path = FillPath::kNoTopUp;        // kNoTopUp, kMonthStart, kFirstPass or kSecondPass
  bool reset_flag = false;                   // the 10th: Flag.txt becomes "0" before anything else
  std::optional<InsertLines> month_start;    // SQLQuery3, when it runs
  std::optional<InsertLines> previous_list;  // SQLQuery4, the 'L' insert, when it runs
  std::optional<InsertLines> full_list;      // SQLQuery5, the 'S' insert, when it runs
  std::optional<std::uint16_t> divisor;      // second pass: days left up to the 22nd; 0 on the 23rd, 65528+ after
  std::optional<std::int64_t> quota;         // second pass: the 'L' insert's limit
  bool exports = false;                      // the list is handed to the station
  bool switches = false;                     // second stage: flag "1" and the purge of the 'L' completions
  std::string flag_after;                    // Flag.txt's first line after the run
};

// The first stage: everything up to the hand-off.
DayDecision DecideDay(const DayFacts& facts);

// The second pass as the run performs it: it reads the day and counts R again just before its
// inserts, and takes its divisor and quota from them.
DayDecision WithSecondPassQuota(DayDecision decision, int day_of_month, std::int64_t remaining);

// The second stage: after the hand-off of a first pass, R counted again; 0 (every user of the
// previous list completed) switches to the second pass. Other paths are left as they are.
DayDecision DecideSwitch(DayDecision decision, std::int64_t remaining);

}  // namespace run
