/*
 * Turns a day's record into one DayState and derives everything else from that state. It derives
 * what a start does about the recorded day and about today (WhatAStartDoes), the same in words for
 * plan and check (WhatAStartWouldDo), and the day's outcome for history (OutcomeOf). StateOf
 * checks the record's steps from the latest back, so the furthest recorded step decides. The word
 * helpers read a StartPlan together with the record it came from.
 */
#include "run/day_state.h"

#include <fmt/format.h>

#include "platform/visible_text.h"

namespace run {

// The latest step is checked first: a done day with a pending-looking switch is kDone, and a
// recorded switch beats a recorded hand-off.
DayState StateOf(const DayRecord& record) {
  if (record.Done()) return DayState::kDone;
  if (record.SwitchPending()) return DayState::kSwitchDecided;
  if (!record.handed_over.empty()) return DayState::kHandedOver;
  // A hand-off state needs both handing_over and fill_committed. A handing_over without a
  // committed fill falls through to the fill states below.
  if (!record.handing_over.empty() && !record.fill_committed.empty()) {
    // Records older than kFiguresBeforeRename are uncertain whether or not they hold figures.
    // Newer ones are "written" exactly when hand_off figures exist.
    if (record.version < DayRecord::kFiguresBeforeRename) return DayState::kHandOffUncertain;
    return record.hand_off ? DayState::kHandOffWritten : DayState::kHandOffBegun;
  }
  if (!record.fill_committed.empty()) return DayState::kFillCommitted;
  if (!record.fill_sent.empty()) return DayState::kFillSent;
  if (record.flag_read) return DayState::kFlagRead;
  return DayState::kNotStarted;
}

std::string_view StateName(DayState state) {
  switch (state) {
    case DayState::kNotStarted: return "not started";
    case DayState::kFlagRead: return "the flag read";
    case DayState::kFillSent: return "the fill's commit sent";
    case DayState::kFillCommitted: return "the fill committed";
    case DayState::kHandOffBegun: return "the hand-off begun";
    case DayState::kHandOffWritten: return "the hand-off written";
    // Shares its words with kHandOffBegun, so the name does not tell the two apart.
    case DayState::kHandOffUncertain: return "the hand-off begun";
    case DayState::kHandedOver: return "handed over";
    case DayState::kSwitchDecided: return "the switch decided";
    case DayState::kDone: return "done";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

bool HandOffBegun(DayState state) {
  return state == DayState::kHandOffBegun || state == DayState::kHandOffWritten ||
         state == DayState::kHandOffUncertain;
}

// kSwitchDecided and kDone are excluded, although their fill also committed. OutcomeOf adds
// kSwitchDecided back where it matters.
bool FillCommitted(DayState state) {
  return state == DayState::kFillCommitted || HandOffBegun(state) || state == DayState::kHandedOver;
}

// Example: today's done day run with --again gets kAgain, so it returns false and the top-up
// starts a new record.
bool StartPlan::ContinuesRecord() const {
  return recorded_today && today != TodayAction::kAgain && today != TodayAction::kRefuseAgain &&
         state != DayState::kDone;
}

StartPlan WhatAStartDoes(const std::optional<DayRecord>& record, const std::string& today, bool today_runs,
                         bool again) {
  StartPlan plan;
  // No record means the first start. --again is refused, since there is no done day to top up.
  if (!record) {
    plan.today = again ? TodayAction::kRefuseAgain : today_runs ? TodayAction::kWholeDay : TodayAction::kDayOff;
    return plan;
  }
  plan.state = StateOf(*record);
  // A record dated today counts as today's only if today runs.
  plan.recorded_today = record->date == today && today_runs;
  // A decided switch is finished first, whatever its day.
  if (plan.state == DayState::kSwitchDecided) plan.recorded = RecordedDayAction::kFinishSwitch;
  // An earlier day in kDone gets no branch below and keeps kNone.
  if (!plan.recorded_today) {
    // The record is of an earlier day (or of today on a day that does not run, which only a
    // calendar changed since can make): it is finished, or it is missed.
    if (plan.state == DayState::kFillSent) {
      plan.recorded = RecordedDayAction::kAskTheCallList;
    } else if (FillCommitted(plan.state)) {
      // On a working day, the earlier day's list rides with today's hand-off; on a day off, it is
      // finished on its own.
      plan.recorded = today_runs ? RecordedDayAction::kFinishAfterTheMark : RecordedDayAction::kFinishNow;
    } else if (plan.state == DayState::kNotStarted || plan.state == DayState::kFlagRead) {
      plan.recorded = RecordedDayAction::kMissed;
    }
    plan.today = again ? TodayAction::kRefuseAgain : today_runs ? TodayAction::kWholeDay : TodayAction::kDayOff;
    return plan;
  }
  switch (plan.state) {
    case DayState::kDone:
    // Once the switch finishes, the day is done, so it is treated like kDone and --again is
    // allowed.
    case DayState::kSwitchDecided:
      // The switch follows the hand-off: once it is finished the day is done, and --again may follow.
      plan.today = again ? TodayAction::kAgain : TodayAction::kNothing;
      return plan;
    case DayState::kNotStarted: plan.today = TodayAction::kWholeDay; break;
    case DayState::kFlagRead: plan.today = TodayAction::kWithRecordedFlag; break;
    case DayState::kFillSent: plan.today = TodayAction::kAskTheCallList; break;
    case DayState::kFillCommitted:
    case DayState::kHandOffBegun:
    case DayState::kHandOffWritten:
    case DayState::kHandOffUncertain:
    case DayState::kHandedOver: plan.today = TodayAction::kFinishDay; break;
  }
  // --again on any unfinished today overrides the chosen action. Example: kFillSent with --again
  // gives kRefuseAgain.
  if (again) plan.today = TodayAction::kRefuseAgain;
  return plan;
}

namespace {

// "it failed: <why>" or "it stopped partway": how the record's last start ended.
std::string HowItEnded(const DayRecord& record) {
  // An empty failure text means the start stopped without a recorded failure.
  return record.failure.empty() ? std::string("it stopped partway") : "it failed: " + record.failure;
}

std::string RecordedDayWords(const StartPlan& plan, const DayRecord& record, const std::string& date) {
  switch (plan.recorded) {
    case RecordedDayAction::kNone: return "";
    case RecordedDayAction::kFinishSwitch:
      return fmt::format("a run first finishes the switch to the second pass that the run for {} decided at {} "
                         "(Flag.txt \"1\" and the purge of the 'L' completions)",
                         record.date, record.switch_decided);
    case RecordedDayAction::kFinishNow:
      return fmt::format("the day {} stopped after its fill committed ({}); a start on {} makes {} and its switch "
                         "decision, the list reaching the station",
                         record.date, HowItEnded(record), date,
                         plan.state == DayState::kHandedOver ? "no hand-off" : "its hand-off under its own file name");
    case RecordedDayAction::kFinishAfterTheMark:
      return fmt::format("the day {} stopped after its fill committed ({}); the run on {} decides its switch after "
                         "its own control mark and hands the whole list over with its own",
                         record.date, HowItEnded(record), date);
    case RecordedDayAction::kAskTheCallList:
      return fmt::format("the day {} sent its fill's commit at {} and stopped ({}); a start on {} asks the call list "
                         "whether it committed, and finishes the day if it did",
                         record.date, record.fill_sent, HowItEnded(record), date);
    case RecordedDayAction::kMissed:
      return fmt::format("the day {} stopped before its fill committed ({}): it is missed, a start on {} does not "
                         "fill it",
                         record.date, HowItEnded(record), date);
  }
  return "";
}

std::string TodayWords(const StartPlan& plan, const DayRecord& record) {
  // Only a record of today has today's words. An earlier day is described by RecordedDayWords
  // alone.
  if (!plan.recorded_today) return "";
  switch (plan.today) {
    case TodayAction::kNothing:
    case TodayAction::kAgain: {
      // A kSwitchDecided day is not yet Done, so the hand-off time stands for when its own work
      // ended.
      const std::string done = record.Done() ? record.done : record.handed_over;
      // A missing exit status reads as 0, and only a nonzero status is shown.
      const int status = record.exit_status.value_or(0);
      return fmt::format("done at {}{}: a run now does nothing; --again tops up again", done,
                         status == 0 ? "" : fmt::format(" (exit status {})", status));
    }
    case TodayAction::kFinishDay:
    case TodayAction::kAskTheCallList:
      // The work named follows the state: the switch decision after a hand-off, a begun hand-off
      // that checks the folder, or the whole hand-off. For kAskTheCallList a condition is
      // appended.
      return fmt::format("started at {}, {}; a run now finishes {}{}", record.started, HowItEnded(record),
                         plan.state == DayState::kHandedOver ? "the switch decision after its hand-off"
                         : HandOffBegun(plan.state)
                             ? "the hand-off it began, looking at the station folder first, and the flag move"
                             : "the hand-off and the flag move of its committed fill",
                         plan.today == TodayAction::kAskTheCallList ? " once the call list shows the commit" : "");
    case TodayAction::kWithRecordedFlag:
      return fmt::format("started at {}, {}, before its fill committed; a run now does the day with the flag it read, "
                         "{}",
                         record.started, HowItEnded(record), platform::VisibleText(record.flag_read.value_or("")));
    case TodayAction::kWholeDay:
      return fmt::format("started at {}, {}, before it read the flag; a run now does the whole day", record.started,
                         HowItEnded(record));
    case TodayAction::kDayOff:
    case TodayAction::kRefuseAgain: return "";
  }
  return "";
}

}  // namespace

std::string WhatAStartWouldDo(const DayRecord& record, const std::string& date, bool date_runs) {
  const StartPlan plan = WhatAStartDoes(record, date, date_runs, false);
  const std::string first = RecordedDayWords(plan, record, date);
  const std::string then = TodayWords(plan, record);
  // "; " joins only two non-empty parts. Example: an earlier missed day gives only its own
  // sentence, because TodayWords is empty for it.
  if (first.empty() || then.empty()) return first + then;
  return first + "; " + then;
}

Outcome OutcomeOf(DayState state, std::optional<int> exit_status, bool done_late, bool before_today) {
  // A done day's outcome depends only on whether it finished on its own date, whatever its exit
  // status.
  if (state == DayState::kDone) return done_late ? Outcome::kFinishedLate : Outcome::kDone;
  // Exit status 3 is checked before the missed test, so a past day that ended that way stays
  // kNoControlMark.
  if (exit_status == 3) return Outcome::kNoControlMark;
  // A day whose fill never committed is for its own date only: once past, it is missed.
  if (before_today && !FillCommitted(state) && state != DayState::kSwitchDecided) return Outcome::kMissed;
  // Any other unfinished day, including one still on today's date, counts as failed.
  return Outcome::kFailed;
}

}  // namespace run
