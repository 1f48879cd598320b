#pragma once
// How far a day got, as its record tells it, and everything that follows from that one state: what
// a start must do about the day (the run), what it would do in words (plan and check), and what
// became of the day (history and the working-day gauges). The one place that reads the record's
// steps.

#include <string>

#include "run/day_record.h"

namespace run {

// Every point a stop can leave a day at, in the order a run goes through them. Each step is
// recorded after what it names is done and before the next begins, so a stop between two writes
// of the record leaves the earlier state with the later work possibly begun: the state says what
// is known, and the action below says how a start finds out the rest.
enum class DayState {
  kNotStarted,      // nothing recorded beyond the start: the whole day is ahead
  kFlagRead,        // Flag.txt read and the station file named; the fill not sent
  kFillSent,        // the fill's commit sent and not recorded: the call list tells whether it committed
  kFillCommitted,   // the day's rows are in the call list; the hand-off not begun
  kHandOffBegun,    // the station file's temporary file made and the hand-off begun, its figures not yet
                    // recorded: the file is renamed into the folder only after them, so it never reached
                    // the station
  kHandOffWritten,  // Inf and the temporary file written and their figures recorded: the rename follows.
                    // The temporary file still there means it never happened; gone, it did (the station
                    // may have taken the file since)
  kHandOffUncertain,  // begun by an older version, which recorded no figures before the rename: the
                      // folder tells, unless the station took the file
  kHandedOver,      // the station holds the list (or nothing was due); a first pass's switch decision left
  kSwitchDecided,   // Flag.txt "1" and the purge of the 'L' completions are due
  kDone,            // nothing is left: its outcome is known
};

DayState StateOf(const DayRecord& record);

// "the hand-off begun": the state as a person reads it.
std::string_view StateName(DayState state);

// Whether the day's rows are in the call list and its hand-off not recorded made: what is left of
// the day must be finished, by whichever start comes next. A fill whose commit was sent and not
// recorded needs the call list to tell.
bool FillCommitted(DayState state);

// Whether a hand-off in `state` has to look at the station folder before it is made or adopted.
bool HandOffBegun(DayState state);

// What a start does about the day its record holds, before today's own work.
enum class RecordedDayAction {
  kNone,              // no record, or its day is done, or it is today's and goes on below
  kFinishSwitch,      // its decided switch: Flag.txt "1" and the purge, first, whatever its date
  kFinishNow,         // an earlier day whose fill committed, on a day that does not run: its hand-off
                      // (unless made) under its own file name and by its own week day's rules, then its
                      // switch decision
  kFinishAfterTheMark,  // an earlier day whose fill committed, on a day that runs: its switch decided
                        // after today's control mark and before today's flag is read; today's hand-off
                        // carries its list
  kAskTheCallList,    // an earlier day whose commit was sent and not recorded: the call list tells
                      // whether it committed (then as above) or not (then as kMissed)
  kMissed,            // an earlier day whose fill never committed: warned once, never filled later
};

// What a start does for the day it starts on.
enum class TodayAction {
  kDayOff,            // a day that does not run: its two log lines
  kWholeDay,          // the control wait, the fill, the hand-off, the switch decision
  kWithRecordedFlag,  // the same with the flag value the day read first
  kAskTheCallList,    // the call list tells whether the fill committed: then kFinishDay, else kWithRecordedFlag
  kFinishDay,         // what a committed fill left: its hand-off (looking at the station folder first where
                      // one began), then a first pass's switch decision
  kNothing,           // the day is done (or its switch, finished first, was all it owed)
  kAgain,             // --again on a day that is done: a whole new top-up
  kRefuseAgain,       // --again on a day that is not done: refused, nothing touched
};

struct StartPlan {
  DayState state = DayState::kNotStarted;  // the recorded day's; kNotStarted without a record
  bool recorded_today = false;             // the record is of the day the start is on
  RecordedDayAction recorded = RecordedDayAction::kNone;
  TodayAction today = TodayAction::kWholeDay;
  // The start goes on with today's record rather than begin a new one.
  bool ContinuesRecord() const;
  friend bool operator==(const StartPlan&, const StartPlan&) = default;
};

// What a start on `today` ("15.12.2026"), a day that runs or not, does given the record it finds
// (none: the first start).
StartPlan WhatAStartDoes(const std::optional<DayRecord>& record, const std::string& today, bool today_runs,
                         bool again);

// The same in words, for plan and check: "" where a start would do the whole day as a first run
// does; otherwise sentences joined by "; " ("done at 2026-12-15 07:31:02: a run now does nothing;
// --again tops up again").
std::string WhatAStartWouldDo(const DayRecord& record, const std::string& date, bool date_runs);

// What became of a day, as `history` and the metrics tell it.
enum class Outcome {
  kNone,           // a day that does not run, or a working day still ahead today
  kDone,           // done on its own date
  kFinishedLate,   // done by a start on a later date
  kNoControlMark,  // its last start ended with exit 3
  kFailed,         // its last start failed or was stopped (at which step, with which status)
  kMissed,         // a working day before today whose fill never committed
  kBeforeHistory,  // before the history's first entry: not counted
};

// The outcome of a day that has a record or a history line in `state`, whose last start ended with
// `exit_status`; `done_late`: it was done on a later date; `before_today`: its date is past.
Outcome OutcomeOf(DayState state, std::optional<int> exit_status, bool done_late, bool before_today);

}  // namespace run
