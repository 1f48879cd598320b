/*
 * Turns plain facts into the day's decision in stages. DecideDay settles day off, the month-start
 * insert or a top-up path from the flag, and fills in the insert lines. WithSecondPassQuota
 * replaces the 'L' limit with a quota from the day of the month and R. DecideSwitch looks at R
 * again after a first pass's hand-off and may set the second-pass flag.
 */
#include "run/day_decision.h"

#include "campaign_db/campaign_statements.h"
#include "run/fill_rules.h"

namespace run {

// The limit line is always replaced; the filter line only when one is given, so the month start
// keeps its stored filter.
void SetInsertLines(db::Statement& statement, const InsertLines& lines) {
  statement.SetLine(campaign_db::kLimitLine, lines.limit);
  if (lines.filter) statement.SetLine(campaign_db::kCompletionFilterLine, *lines.filter);
}

DayDecision DecideDay(const DayFacts& facts) {
  DayDecision decision;
  decision.day = facts.day;
  decision.flag_after = facts.flag;
  // A day off returns before R is stored, so remaining stays empty and flag_after is the flag as
  // it was read.
  if (!facts.day.Runs()) {
    decision.path = FillPath::kDayOff;
    return decision;
  }
  decision.remaining = facts.remaining;
  const std::string total_limit = campaign_db::ListLimitLine(facts.day.rules.list_limit);
  // On a month-start day the flag is reset even when R is too small for the month start; the
  // top-up below then follows the old flag while flag_after stays "0".
  if (IsMonthStartDay(facts.day_of_month)) {
    decision.reset_flag = true;
    decision.flag_after = std::string(kFirstPassFlag);  // from a literal GCC 12 warns falsely (-Wrestrict)
    if (StartsTheMonth(facts.remaining)) {
      // The month start runs whatever the flag held; its completion filter is part of its text.
      decision.path = FillPath::kMonthStart;
      decision.month_start = InsertLines{total_limit, std::nullopt};
      decision.exports = true;
      return decision;
    }
  }
  // Below the month start's minimum, the flag read before the reset decides today's fill.
  decision.path = TopUpPath(facts.flag);
  if (decision.path == FillPath::kNoTopUp) return decision;
  // Both inserts start with the total limit and the completion filter; a second pass then replaces
  // only the 'L' limit.
  decision.previous_list = InsertLines{total_limit, campaign_db::kCompletionFilter};
  decision.full_list = InsertLines{total_limit, campaign_db::kCompletionFilter};
  decision.exports = true;
  if (decision.path == FillPath::kSecondPass) {
    decision = WithSecondPassQuota(std::move(decision), facts.day_of_month, facts.remaining);
  }
  return decision;
}

// Dereferences previous_list, so the decision must already hold the 'L' insert; remaining is
// overwritten with the recount the quota comes from.
DayDecision WithSecondPassQuota(DayDecision decision, int day_of_month, std::int64_t remaining) {
  decision.remaining = remaining;
  decision.divisor = QuotaDivisor(day_of_month);
  decision.quota = Quota(remaining, *decision.divisor);
  decision.previous_list->limit = campaign_db::QuotaLimitLine(*decision.quota);
  return decision;
}

DayDecision DecideSwitch(DayDecision decision, std::int64_t remaining) {
  if (decision.path != FillPath::kFirstPass) return decision;
  // Recorded even when no switch follows, so LastRemaining reports the recount.
  decision.remaining_after_hand_off = remaining;
  if (EndsTheFirstPass(remaining)) {
    decision.switches = true;
    decision.flag_after = std::string(kSecondPassFlag);  // as above
  }
  return decision;
}

}  // namespace run
