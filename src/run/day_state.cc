#include "run/day_state.h"

#include <fmt/format.h>

namespace run {

DayState StateOf(const DayRecord& record) {
  if (record.Done()) return DayState::kDone;
  if (record.SwitchPending()) return DayState::kSwitchDecided;
  if (!record.handed_over.empty()) return DayState::kHandedOver;
  if (!record.fill_committed.empty()) return DayState::kFillCommitted;
  if (!record.fill_sent.empty()) return DayState::kFillSent;
  if (record.flag_read) return DayState::kFlagRead;
  return DayState::kNotStarted;
}

StartPlan WhatAStartDoes(const std::optional<DayRecord>& record, const std::string& today, bool again) {
  StartPlan plan;
  plan.finish_switch = record && record->SwitchPending();
  if (!record || record->date != today) {
    plan.action = again ? StartAction::kRefuseAgain : StartAction::kWholeDay;
    return plan;
  }
  switch (StateOf(*record)) {
    case DayState::kDone:
      plan.action = again ? StartAction::kAgain : StartAction::kNothing;
      return plan;
    case DayState::kSwitchDecided:
      // The switch follows the hand-off: once it is finished the day is done.
      plan.action = StartAction::kNothing;
      plan.continues_record = true;
      return plan;
    default:
      break;
  }
  if (again) {
    plan.action = StartAction::kRefuseAgain;
    return plan;
  }
  plan.continues_record = true;
  switch (StateOf(*record)) {
    case DayState::kHandedOver:
    case DayState::kFillCommitted: plan.action = StartAction::kFinishDay; break;
    case DayState::kFillSent: plan.action = StartAction::kResolveSentFill; break;
    case DayState::kFlagRead: plan.action = StartAction::kDayWithRecordedFlag; break;
    default: plan.action = StartAction::kWholeDay; break;
  }
  return plan;
}

std::string WhatAStartWouldDo(const DayRecord& record, const std::string& date) {
  std::string first;
  if (record.SwitchPending()) {
    first = fmt::format("a run first finishes the switch to the second pass that the run for {} decided at {} "
                        "(Flag.txt \"1\" and the purge of the 'L' completions)",
                        record.date, record.switch_decided);
  }
  const auto then = [&](const std::string& rest) { return first.empty() ? rest : first + "; " + rest; };
  if (record.date != date) return first;
  const DayState state = StateOf(record);
  if (state == DayState::kDone || state == DayState::kSwitchDecided) {
    const std::string done = record.Done() ? record.done : record.handed_over;
    return then(fmt::format("done at {}{}: a run now does nothing; --again tops up again", done,
                            record.exit_status.value_or(0) == 0 ? "" : fmt::format(" (exit status {})", *record.exit_status)));
  }
  const std::string how =
      record.failure.empty() ? std::string("it stopped partway") : "it failed: " + record.failure;
  switch (state) {
    case DayState::kHandedOver:
    case DayState::kFillCommitted:
    case DayState::kFillSent:
      return then(fmt::format("started at {}, {}; a run now finishes {}{}", record.started, how,
                              state == DayState::kHandedOver ? "the switch decision after its hand-off"
                                                             : "the hand-off and the flag move of its committed fill",
                              state == DayState::kFillSent ? " once the call list shows the commit" : ""));
    case DayState::kFlagRead:
      return then(fmt::format("started at {}, {}, before its fill committed; a run now does the day with the flag "
                              "it read, \"{}\"",
                              record.started, how, *record.flag_read));
    default:
      return then(fmt::format("started at {}, {}, before it read the flag; a run now does the whole day",
                              record.started, how));
  }
}

}  // namespace run
