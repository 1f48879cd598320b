#pragma once
// RunReport: what one run did, filled by TForm1 as the run goes, so that it can be read after a
// finished run and, partly filled, after a failed one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialer/call_list_export.h"
#include "platform/clock.h"
#include "run/day_decision.h"
#include "run/day_record.h"
#include "run/run_step.h"

namespace run {

// What a run is, apart from the way its fill went.
enum class RunKind {
  kDailyRun,  // the day's run: the control wait, the fill, the hand-off, the flag
  kExport,    // `dailyfill export`: the list as it stands handed over again, no wait and no fill
};

// The working days around a start, for the alert on a working day missed: the last one done, when
// the first one after it not done is due, and those missed in the week before.
struct WorkingDaysFigures {
  std::optional<std::chrono::system_clock::time_point> last_done;  // the start of that day
  std::chrono::system_clock::time_point next_due;                   // that day at the run's time
  std::vector<KindOfDay> missed;                                    // oldest first
  std::chrono::seconds overdue_after{0};  // after its due time, a working day not done is overdue
};

struct RunReport {
  RunKind kind = RunKind::kDailyRun;
  platform::LocalTime started;               // when the start line was written to When.txt
  std::optional<platform::LocalTime> ended;  // when the end line was written; empty after a failure
  std::string date;                          // "15.12.2026": on a working day, whose control mark it waits for
  RunStep step = RunStep::kStart;            // where the run is, or failed

  // What the day decided: its kind from the start, then its fill as far as decided (the second
  // pass's as recounted, the switch included).
  DayDecision decision;

  // Of a day that runs and is the last before a 10th that does not: that 10th. The month then has
  // no month start and no reset of the flag.
  std::optional<KindOfDay> tenth_off;

  int control_tries = 0;                      // counts of the control mark, the last one finding it
  std::chrono::milliseconds control_wait{0};  // from the start of the first count to the end of the last

  std::string run_stamp;                 // the fill's start in the host's time format, no blanks, ":" or "."
  std::filesystem::path station_folder;  // where the station files go
  std::filesystem::path station_file;    // the station folder, run_stamp, ".txt"

  std::optional<std::string> flag_read;     // Flag.txt's first line
  std::optional<std::string> flag_written;  // the last value written to Flag.txt, if any
  FillRows rows_added;

  std::chrono::milliseconds fill_duration{0};    // the fill from its first count, the export left out
  std::chrono::milliseconds export_duration{0};  // the hand-off to the station, every pass

  int export_passes = 0;                 // 0 when the list was not handed over
  std::int64_t rows_handed_over = 0;     // rows put into Inf and the station file in the last pass
  std::int64_t list_count = 0;           // the call list's count after the last pass
  std::uintmax_t station_file_size = 0;  // the station file's size after the last pass
  std::vector<dialer::LeftOutRow> left_out;  // rows of the list the station could not take, last pass, in order
  // A hand-off that failed or was stopped after its file reached the station folder (and Inf had
  // committed): the station got the list, though the run did not record it.
  bool reached_station = false;

  // A start for a date that was done already: what the run that did it recorded.
  struct DoneDay {
    std::string done;         // "2026-12-15 07:31:02", when it was done
    int exit_status = 0;      // its exit status
    std::string failure;      // why it exited 1 ("" when it exited 0)
  };
  std::optional<DoneDay> day_done;
  bool again = false;         // --again: a deliberate second top-up of a day that was done
  bool finished_day = false;  // the run finished a day a run before it stopped partway (after its fill)
  // The day as its record stands after this start, where the start read or wrote one: the day's
  // figures, whichever start made them.
  std::optional<DayRecord> day;
  // A day of an earlier date whose fill committed and that this start finished.
  std::optional<DayRecord> earlier_day;
  // The date whose decided switch to the second pass this start finished first, if any.
  std::string switch_finished_for;
  // How a person starts the job again by hand where it runs ("systemctl start dailyfill.service"):
  // what a failed start's summary says to do next.
  std::string start_again;
  // The working days around this start; none where they could not be reviewed.
  std::optional<WorkingDaysFigures> working_days;
  // A failed run: the failure's message and the exit status it ends with; `step` is where it failed.
  std::string failure;
  int exit_status = 0;

  int WeekDay() const { return decision.day.date.week_day; }
  std::int64_t RowsLeftOut() const { return static_cast<std::int64_t>(left_out.size()); }
};

}  // namespace run
