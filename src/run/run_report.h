#pragma once
// RunReport: what one start did, for its summary and the metrics: the day it worked on (its record,
// the one source of the day's figures, whoever made them) and what this start itself did and how
// long it took. Filled by TForm1 as the run goes, so that it can be read after a finished run and,
// partly filled, after a failed one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "run/day_decision.h"
#include "run/day_record.h"
#include "run/run_step.h"
#include "run/working_days.h"

namespace run {

// What a run is, apart from the way its fill went.
enum class RunKind {
  kDailyRun,  // the day's run: the control wait, the fill, the hand-off, the flag
  kExport,    // `dailyfill export`: the list as it stands handed over again, no wait and no fill
};

// How long this start took for each step of the day it did itself; none for a step it did not do
// (another start did it, or nobody yet).
struct StartDurations {
  std::optional<std::chrono::milliseconds> control_wait;
  std::optional<std::chrono::milliseconds> fill;      // from the fill's first count, the hand-off left out
  std::optional<std::chrono::milliseconds> hand_off;  // every pass
};

struct RunReport {
  RunKind kind = RunKind::kDailyRun;
  platform::LocalTime started;               // when the start line was written to When.txt
  std::optional<platform::LocalTime> ended;  // when the end line was written; empty after a failure
  RunStep step = RunStep::kStart;            // where the start is, or failed

  // The day the start is on or worked on: its record as it stands after the start. Its date is the
  // one whose control mark a working day waits for; its decision its kind from the start, then its
  // fill as far as decided. A day off, or a start that failed before the day was recorded, has it
  // in memory only.
  DayRecord day;
  // The day's record is in the working folder as `day` shows it (this start read or wrote it): its
  // figures are the day's. Otherwise they are only this start's.
  bool day_recorded = false;
  // The day record as the working folder holds it after this start, where the start read or wrote
  // it: the day the day gauges show (a weekend start that finished Friday shows Friday).
  std::optional<DayRecord> record;
  // The start found the day done and did nothing.
  bool day_was_done = false;
  // The start finished a day a start before it stopped partway (after its fill).
  bool finished_day = false;
  // A day of an earlier date whose fill committed and that this start finished.
  std::optional<DayRecord> earlier_day;
  // The date whose decided switch to the second pass this start finished first, if any.
  std::string switch_finished_for;

  // Of a day that runs and is the last before a 10th that does not: that 10th. The month then has
  // no month start and no reset of the flag.
  std::optional<KindOfDay> tenth_off;

  std::filesystem::path station_folder;     // where the station files go
  std::optional<std::string> flag_written;  // the last value written to Flag.txt, if any
  StartDurations took;

  // `dailyfill export`: the hand-off it made and its file; none before it was made.
  std::optional<HandOffFigures> exported;
  std::filesystem::path exported_file;
  // A hand-off that failed after its file reached the station folder and Inf had committed: the
  // station got the list, which the next start records.
  bool reached_station = false;

  // How a person starts the job again by hand where it runs: what a failed start's summary says to
  // do next.
  std::string start_again;
  // The working days around this start; none where they could not be reviewed.
  std::optional<WorkingDaysFigures> working_days;
  // A failed start: the failure's message and the exit status it ends with; `step` is where it failed.
  std::string failure;
  int exit_status = 0;

  const std::string& date() const { return day.date; }
  const DayDecision& decision() const { return day.decision; }
  int WeekDay() const { return day.decision.day.date.week_day; }
  // The day's station file, in the station folder; empty before it was named.
  std::filesystem::path StationFile() const;
};

}  // namespace run
