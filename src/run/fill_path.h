#pragma once
// The ways a day goes through the daily fill, and each documented spelling of them: the day
// record's, plan --json's and plan's. One table, so that a spelling scripts read never drifts.

#include <optional>
#include <string_view>

namespace run {

enum class FillPath {
  kNotReached,  // not (yet) at the fill: a failure before it, or the run still going
  kDayOff,      // a day that does not run (a weekend): the two log lines and nothing else
  kNoTopUp,     // the flag held neither "0" nor "1": Inf emptied, nothing added or handed over
  kMonthStart,  // the 10th with enough users left: the month-start insert, the flag back to "0"
  kFirstPass,   // flag "0": the 'L' and 'S' inserts; may end in the switch to the second pass
  kSecondPass,  // flag "1": the 'L' insert under the daily quota, then the 'S' insert
};

struct FillPathNames {
  FillPath path;
  std::string_view record;  // in the day record: "no_top_up"
  std::string_view json;    // in plan --json: "none"
  std::string_view plan;    // in plan's text: "no top-up: the flag is neither \"0\" nor \"1\""
  std::string_view month;   // in a line of plan --month: "no top-up (flag)"
};

const FillPathNames& NamesOf(FillPath path);

// The path the day record's spelling names; nullopt for none.
std::optional<FillPath> PathOfRecordName(std::string_view name);

}  // namespace run
