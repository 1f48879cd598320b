#pragma once
// The decision of a day, in the stages the run takes it: whether the day runs at all (its kind,
// from its date); before the inserts, from the day of the month at the fill, the flag read and R;
// after the hand-off of a first pass, from R counted again. Pure functions over plain values: the
// run performs the decision with its statements and records it, `plan` and `plan --month` foresee
// it, and a later start reads it back from the day record.

#include <cstdint>
#include <optional>
#include <string>

#include "db/statement.h"
#include "run/day_kind.h"
#include "run/fill_path.h"

namespace run {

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

// What the day's decision is made from.
struct DayFacts {
  KindOfDay day;               // of the day the run started: a wait past midnight keeps it
  int day_of_month = 0;        // read at the fill: a wait that ends after midnight gives the next day
  std::string flag;            // Flag.txt's first line, as read before the fill
  std::int64_t remaining = 0;  // R: the previous list's users not yet completed
};

// What a day does. A plain value, so that it can be recorded and read back.
struct DayDecision {
  KindOfDay day;                             // the day's kind and its week day's rules
  FillPath path = FillPath::kNotReached;     // kDayOff, or once the fill decided kNoTopUp .. kSecondPass
  std::optional<std::int64_t> remaining;     // R the fill decided on (a second pass: as recounted for its quota)
  bool reset_flag = false;                   // the 10th: Flag.txt becomes "0" before anything else
  std::optional<InsertLines> month_start;    // SQLQuery3, when it runs
  std::optional<InsertLines> previous_list;  // SQLQuery4, the 'L' insert, when it runs
  std::optional<InsertLines> full_list;      // SQLQuery5, the 'S' insert, when it runs
  std::optional<std::uint16_t> divisor;      // second pass: days left up to the 22nd; 0 on the 23rd, 65528+ after
  std::optional<std::int64_t> quota;         // second pass: the 'L' insert's limit
  bool exports = false;                      // the list is handed to the station
  // First pass: R counted again after the hand-off, which decides the switch.
  std::optional<std::int64_t> remaining_after_hand_off;
  bool switches = false;                     // flag "1" and the purge of the 'L' completions
  std::string flag_after;                    // Flag.txt's first line after the run

  // R as last counted: after the hand-off on a first pass, else as the fill decided on it.
  std::optional<std::int64_t> LastRemaining() const {
    return remaining_after_hand_off ? remaining_after_hand_off : remaining;
  }
};

// The first stage: everything up to the hand-off. A day that does not run decides kDayOff and
// leaves the flag as it is: its R is not needed, nor its flag read by the run.
DayDecision DecideDay(const DayFacts& facts);

// The second pass as the run performs it: it reads the day and counts R again just before its
// inserts, and takes its divisor and quota from them.
DayDecision WithSecondPassQuota(DayDecision decision, int day_of_month, std::int64_t remaining);

// The second stage: after the hand-off of a first pass, R counted again; 0 (every user of the
// previous list completed) switches to the second pass. Other paths are left as they are.
DayDecision DecideSwitch(DayDecision decision, std::int64_t remaining);

}  // namespace run
