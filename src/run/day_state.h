#pragma once
// How far a day got, as its record tells it, and what a start must do about it: the one place
// that reads the day record's steps, for the run, plan and check alike.

#include <optional>
#include <string>

#include "run/day_record.h"

namespace run {

// The states of a day, in the order a run goes through them.
enum class DayState {
  kNotStarted,     // nothing done, or only the run's start recorded: the whole day is ahead
  kFlagRead,       // Flag.txt read for the day, the fill not sent: the day is done with that flag
  kFillSent,       // the fill's commit sent and not recorded: the call list tells whether it committed
  kFillCommitted,  // the day's rows are in the call list: the hand-off and what follows are left
  kHandingOver,    // the hand-off began and was not recorded: the station folder tells how far it got
  kHandedOver,     // the station holds the list: a first pass's switch decision is left
  kSwitchDecided,  // Flag.txt "1" and the purge of the 'L' completions are due
  kDone,           // nothing is left: a later start for the date does nothing
};

DayState StateOf(const DayRecord& record);

// Whether the day's fill committed, as far as the record tells: what is left of it must be
// finished, by whichever start comes next. A fill whose commit was sent and not recorded needs the
// call list to tell.
bool FillCommitted(const DayRecord& record);

// What a start does for the day it starts on, once what an earlier day left is dealt with.
enum class StartAction {
  kDayOff,               // a day that does not run: its two log lines
  kWholeDay,             // the control wait, the fill, the hand-off, the switch decision
  kDayWithRecordedFlag,  // the same with the flag value the day read first
  kResolveSentFill,      // the call list tells whether the fill committed: then kFinishDay or kDayWithRecordedFlag
  kFinishDay,            // what a committed fill left: its hand-off, unless made, and a first pass's switch decision
  kNothing,              // the day is done
  kAgain,                // --again on a day that is done: a whole new day
  kRefuseAgain,          // --again on a day that is not done: refused, nothing touched
};

// What a start does about the day of an earlier date that its record holds.
enum class EarlierDayAction {
  kNone,             // it is done, or it left a switch alone, which finish_switch covers
  kFinish,           // on a day that does not run: its hand-off, unless made, under its own file name and by
                     // its week day's rules, and its switch decision: its list reaches the station
  kFinishSwitch,     // on a day that runs: its switch decided and made after today's control mark and before
                     // today's flag is read; today's hand-off carries the whole list
  kResolveSentFill,  // the call list tells whether its fill committed: then as above, or it is missed
  kMissed,           // its fill never committed: the call list is for the day it is filled on
};

struct StartPlan {
  // A switch that the recorded run decided and did not finish, whatever its date: finished first.
  bool finish_switch = false;
  EarlierDayAction earlier = EarlierDayAction::kNone;
  StartAction action = StartAction::kWholeDay;
  // The recorded day is today's and the start goes on from it (kDayWithRecordedFlag to kNothing).
  bool continues_record = false;
};

// What a start on `today` ("15.12.2026"), a day that runs or not, does, given the record it finds
// (none: the first start).
StartPlan WhatAStartDoes(const std::optional<DayRecord>& record, const std::string& today, bool today_runs,
                         bool again);

// What a start on `date` would do, given the record, for plan and check: "" when it would do the
// whole day as a first run does; otherwise one sentence ("done at 2026-12-15 07:31:02: a run now
// does nothing; --again tops up again").
std::string WhatAStartWouldDo(const DayRecord& record, const std::string& date, bool date_runs);

}  // namespace run
