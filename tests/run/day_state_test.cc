// The day's one state machine: every state a record can leave a day in, read back from the record,
// and for each what a start does on the day's own date, on a later working day and on a later
// day that does not run, in action and in the words plan and check print; and what the history
// makes of each.

#include "run/day_state.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace run {
namespace {

// A record of Tuesday 15.12.2026 left in `state` by a start that failed there.
DayRecord RecordIn(DayState state) {
  DayRecord record;
  record.date = "15.12.2026";
  record.started = "2026-12-15 07:30:01";
  record.decision.path = FillPath::kFirstPass;
  record.failure = "stopped by SIGTERM";
  const auto at_least = [&](DayState step) { return static_cast<int>(state) >= static_cast<int>(step); };
  if (state == DayState::kHandOffUncertain) {
    // What an older version left: a hand-off begun, no figures.
    record.version = 2;
  }
  if (at_least(DayState::kFlagRead)) {
    record.flag_read = "0";
    record.station_file = "15122026073100.txt";
  }
  if (at_least(DayState::kFillSent)) record.fill_sent = "2026-12-15 07:31:00";
  if (at_least(DayState::kFillCommitted)) record.fill_committed = "2026-12-15 07:31:00";
  if (at_least(DayState::kHandOffBegun)) record.handing_over = "2026-12-15 07:31:01";
  if (at_least(DayState::kHandOffWritten) && state != DayState::kHandOffUncertain) {
    record.hand_off = HandOffFigures{6000, 6000, 78000, 1, 0};
  }
  if (at_least(DayState::kHandedOver)) record.handed_over = "2026-12-15 07:31:05";
  if (at_least(DayState::kSwitchDecided)) record.switch_decided = "2026-12-15 07:31:06";
  if (at_least(DayState::kDone)) {
    record.switch_finished = "2026-12-15 07:31:07";
    record.done = "2026-12-15 07:31:07";
    record.exit_status = 0;
    record.failure.clear();
  }
  return record;
}

using R = RecordedDayAction;
using T = TodayAction;

struct Expected {
  RecordedDayAction recorded;
  TodayAction today;
  const char* words;  // a part of what plan and check say; "" for nothing at all
};

TEST(DayStateTest, EveryStateOnItsOwnDateALaterWorkingDayAndALaterDayOff) {
  const struct {
    DayState state;
    Expected today;    // a start on 15.12.2026
    Expected later;    // a start on Wednesday 16.12.2026
    Expected day_off;  // a start on Saturday 19.12.2026
  } cases[] = {
      {DayState::kNotStarted,
       {R::kNone, T::kWholeDay, "before it read the flag; a run now does the whole day"},
       {R::kMissed, T::kWholeDay, "stopped before its fill committed (it failed: stopped by SIGTERM): it is missed"},
       {R::kMissed, T::kDayOff, "it is missed, a start on 19.12.2026 does not fill it"}},
      {DayState::kFlagRead,
       {R::kNone, T::kWithRecordedFlag, "a run now does the day with the flag it read, \"0\""},
       {R::kMissed, T::kWholeDay, "it is missed"},
       {R::kMissed, T::kDayOff, "it is missed"}},
      {DayState::kFillSent,
       {R::kNone, T::kAskTheCallList, "once the call list shows the commit"},
       {R::kAskTheCallList, T::kWholeDay, "asks the call list whether it committed"},
       {R::kAskTheCallList, T::kDayOff, "asks the call list whether it committed"}},
      {DayState::kFillCommitted,
       {R::kNone, T::kFinishDay, "the hand-off and the flag move of its committed fill"},
       {R::kFinishAfterTheMark, T::kWholeDay, "decides its switch after its own control mark"},
       {R::kFinishNow, T::kDayOff, "makes its hand-off under its own file name and its switch decision"}},
      {DayState::kHandOffBegun,
       {R::kNone, T::kFinishDay, "the hand-off it began, looking at the station folder first"},
       {R::kFinishAfterTheMark, T::kWholeDay, "hands the whole list over with its own"},
       {R::kFinishNow, T::kDayOff, "makes its hand-off under its own file name"}},
      {DayState::kHandOffWritten,
       {R::kNone, T::kFinishDay, "the hand-off it began, looking at the station folder first"},
       {R::kFinishAfterTheMark, T::kWholeDay, "hands the whole list over with its own"},
       {R::kFinishNow, T::kDayOff, "makes its hand-off under its own file name"}},
      {DayState::kHandOffUncertain,
       {R::kNone, T::kFinishDay, "the hand-off it began, looking at the station folder first"},
       {R::kFinishAfterTheMark, T::kWholeDay, "hands the whole list over with its own"},
       {R::kFinishNow, T::kDayOff, "makes its hand-off under its own file name"}},
      {DayState::kHandedOver,
       {R::kNone, T::kFinishDay, "a run now finishes the switch decision after its hand-off"},
       {R::kFinishAfterTheMark, T::kWholeDay, "decides its switch after its own control mark"},
       {R::kFinishNow, T::kDayOff, "makes no hand-off and its switch decision"}},
      {DayState::kSwitchDecided,
       {R::kFinishSwitch, T::kNothing,
        "a run first finishes the switch to the second pass that the run for 15.12.2026 decided at 2026-12-15 "
        "07:31:06 (Flag.txt \"1\" and the purge of the 'L' completions); done at 2026-12-15 07:31:05: a run now "
        "does nothing"},
       {R::kFinishSwitch, T::kWholeDay, "a run first finishes the switch"},
       {R::kFinishSwitch, T::kDayOff, "a run first finishes the switch"}},
      {DayState::kDone,
       {R::kNone, T::kNothing, "done at 2026-12-15 07:31:07: a run now does nothing; --again tops up again"},
       {R::kNone, T::kWholeDay, ""},
       {R::kNone, T::kDayOff, ""}},
  };
  for (const auto& c : cases) {
    const DayRecord record = RecordIn(c.state);
    ASSERT_EQ(StateOf(record), c.state) << StateName(c.state);
    const struct {
      const char* date;
      bool runs;
      const Expected& expected;
    } starts[] = {{"15.12.2026", true, c.today}, {"16.12.2026", true, c.later}, {"19.12.2026", false, c.day_off}};
    for (const auto& start : starts) {
      SCOPED_TRACE(fmt::format("{} on {}", StateName(c.state), start.date));
      const StartPlan plan = WhatAStartDoes(record, start.date, start.runs, false);
      EXPECT_EQ(plan.state, c.state);
      EXPECT_EQ(plan.recorded, start.expected.recorded);
      EXPECT_EQ(plan.today, start.expected.today);
      const std::string words = WhatAStartWouldDo(record, start.date, start.runs);
      if (std::string_view(start.expected.words).empty()) {
        EXPECT_EQ(words, "");
      } else {
        EXPECT_NE(words.find(start.expected.words), std::string::npos) << words;
      }
    }
  }
}

// --again tops up a day that is done, and only that: a day left partway, or none, is refused.
TEST(DayStateTest, AgainOnlyAfterADoneDay) {
  for (const DayState state : {DayState::kNotStarted, DayState::kFillCommitted, DayState::kHandedOver}) {
    EXPECT_EQ(WhatAStartDoes(RecordIn(state), "15.12.2026", true, true).today, T::kRefuseAgain) << StateName(state);
  }
  EXPECT_EQ(WhatAStartDoes(std::nullopt, "15.12.2026", true, true).today, T::kRefuseAgain);
  EXPECT_EQ(WhatAStartDoes(RecordIn(DayState::kDone), "15.12.2026", true, true).today, T::kAgain);
  const StartPlan switching = WhatAStartDoes(RecordIn(DayState::kSwitchDecided), "15.12.2026", true, true);
  EXPECT_EQ(switching.recorded, R::kFinishSwitch);
  EXPECT_EQ(switching.today, T::kAgain);
  EXPECT_FALSE(switching.ContinuesRecord());
}

// What the history and the alerts make of a day by its last state: a day whose fill never
// committed is missed once its date is past, one whose fill committed failed until a start
// finishes it.
TEST(DayStateTest, TheOutcomeOfEachState) {
  const struct {
    DayState state;
    std::optional<int> exit_status;
    bool before_today;
    Outcome outcome;
  } cases[] = {
      {DayState::kDone, 0, true, Outcome::kDone},
      {DayState::kNotStarted, 3, true, Outcome::kNoControlMark},
      {DayState::kNotStarted, 1, false, Outcome::kFailed},
      {DayState::kNotStarted, 1, true, Outcome::kMissed},
      {DayState::kFlagRead, 143, true, Outcome::kMissed},
      {DayState::kFillCommitted, 1, true, Outcome::kFailed},
      {DayState::kHandOffWritten, 143, true, Outcome::kFailed},
      {DayState::kSwitchDecided, 9, true, Outcome::kFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutcomeOf(c.state, c.exit_status, false, c.before_today), c.outcome) << StateName(c.state);
  }
  EXPECT_EQ(OutcomeOf(DayState::kDone, 1, true, true), Outcome::kFinishedLate);
}

}  // namespace
}  // namespace run
