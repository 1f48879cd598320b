#include "run/day_state.h"

#include <fmt/format.h>

namespace run {

DayState StateOf(const DayRecord& record) {
  if (record.Done()) return DayState::kDone;
  if (record.SwitchPending()) return DayState::kSwitchDecided;
  if (!record.handed_over.empty()) return DayState::kHandedOver;
  if (!record.handing_over.empty() && !record.fill_committed.empty()) return DayState::kHandingOver;
  if (!record.fill_committed.empty()) return DayState::kFillCommitted;
  if (!record.fill_sent.empty()) return DayState::kFillSent;
  if (record.flag_read) return DayState::kFlagRead;
  return DayState::kNotStarted;
}

bool FillCommitted(const DayRecord& record) {
  switch (StateOf(record)) {
    case DayState::kFillCommitted:
    case DayState::kHandingOver:
    case DayState::kHandedOver: return true;
    default: return false;
  }
}

namespace {

EarlierDayAction EarlierDay(const DayRecord& record, bool today_runs) {
  const DayState state = StateOf(record);
  if (state == DayState::kFillSent) return EarlierDayAction::kResolveSentFill;
  if (FillCommitted(record)) return today_runs ? EarlierDayAction::kFinishSwitch : EarlierDayAction::kFinish;
  if (state == DayState::kDone || state == DayState::kSwitchDecided) return EarlierDayAction::kNone;
  return EarlierDayAction::kMissed;
}

}  // namespace

StartPlan WhatAStartDoes(const std::optional<DayRecord>& record, const std::string& today, bool today_runs,
                         bool again) {
  StartPlan plan;
  plan.finish_switch = record && record->SwitchPending();
  // A day that does not run finishes whatever a day left, its own record included.
  if (!today_runs) {
    if (record) plan.earlier = EarlierDay(*record, false);
    plan.action = again ? StartAction::kRefuseAgain : StartAction::kDayOff;
    return plan;
  }
  if (!record || record->date != today) {
    if (record) plan.earlier = EarlierDay(*record, true);
    plan.action = again ? StartAction::kRefuseAgain : StartAction::kWholeDay;
    return plan;
  }
  const DayState state = StateOf(*record);
  if (state == DayState::kDone) {
    plan.action = again ? StartAction::kAgain : StartAction::kNothing;
    return plan;
  }
  if (state == DayState::kSwitchDecided) {
    // The switch follows the hand-off: once it is finished the day is done, and --again may follow.
    plan.action = again ? StartAction::kAgain : StartAction::kNothing;
    plan.continues_record = !again;
    return plan;
  }
  plan.continues_record = true;
  if (again) {
    plan.action = StartAction::kRefuseAgain;
    return plan;
  }
  switch (state) {
    case DayState::kHandedOver:
    case DayState::kHandingOver:
    case DayState::kFillCommitted: plan.action = StartAction::kFinishDay; break;
    case DayState::kFillSent: plan.action = StartAction::kResolveSentFill; break;
    case DayState::kFlagRead: plan.action = StartAction::kDayWithRecordedFlag; break;
    default: plan.action = StartAction::kWholeDay; break;
  }
  return plan;
}

std::string WhatAStartWouldDo(const DayRecord& record, const std::string& date, bool date_runs) {
  std::string first;
  if (record.SwitchPending()) {
    first = fmt::format("a run first finishes the switch to the second pass that the run for {} decided at {} "
                        "(Flag.txt \"1\" and the purge of the 'L' completions)",
                        record.date, record.switch_decided);
  }
  const auto then = [&](const std::string& rest) { return first.empty() ? rest : first + "; " + rest; };
  const DayState state = StateOf(record);
  const std::string how =
      record.failure.empty() ? std::string("it stopped partway") : "it failed: " + record.failure;
  if (record.date != date || !date_runs) {
    switch (EarlierDay(record, date_runs)) {
      case EarlierDayAction::kFinish:
        return then(fmt::format("the day {} stopped after its fill committed ({}); a start on {} makes {} and its "
                                "switch decision, the list reaching the station",
                                record.date, how, date,
                                record.handed_over.empty() ? "its hand-off under its own file name" : "no hand-off"));
      case EarlierDayAction::kFinishSwitch:
        return then(fmt::format("the day {} stopped after its fill committed ({}); the run on {} decides its switch "
                                "after its own control mark and hands the whole list over with its own",
                                record.date, how, date));
      case EarlierDayAction::kResolveSentFill:
        return then(fmt::format("the day {} sent its fill's commit at {} and stopped ({}); a start on {} asks the "
                                "call list whether it committed, and finishes the day if it did",
                                record.date, record.fill_sent, how, date));
      case EarlierDayAction::kMissed:
        return then(fmt::format("the day {} stopped before its fill committed ({}): it is missed, a start on {} "
                                "does not fill it",
                                record.date, how, date));
      case EarlierDayAction::kNone: return first;
    }
  }
  if (state == DayState::kDone || state == DayState::kSwitchDecided) {
    const std::string done = record.Done() ? record.done : record.handed_over;
    return then(fmt::format("done at {}{}: a run now does nothing; --again tops up again", done,
                            record.exit_status.value_or(0) == 0 ? "" : fmt::format(" (exit status {})", *record.exit_status)));
  }
  switch (state) {
    case DayState::kHandedOver:
    case DayState::kHandingOver:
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
