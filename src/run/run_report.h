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

namespace run {

// The way a run went through the daily fill.
enum class FillPath {
  kNotReached,          // not (yet) at the fill: a failure before it, or the run still going
  kWeekend,             // Saturday or Sunday: the two log lines and nothing else
  kNoTopUp,             // the flag held neither "0" nor "1": Inf emptied, nothing added or handed over
  kMonthStart,          // the 10th with enough users left: the month-start insert, the flag back to "0"
  kFirstPass,           // flag "0": the 'L' and 'S' inserts, users of the previous list still left
  kFirstPassCompleted,  // flag "0" and the previous list completed: the flag moves to "1"
  kSecondPass,          // flag "1": the 'L' insert under the daily quota, then the 'S' insert
  kExportOnly,          // `dailyfill export`: the list as it stands handed over again, no fill
};

// The legacy names (WeekDay, RunStamp, StationFileName) are those of TForm1's run context.
struct RunReport {
  platform::LocalTime started;               // when the start line was written to When.txt
  std::optional<platform::LocalTime> ended;  // when the end line was written; empty after a failure
  std::string date;                          // "15.12.2026": on a working day, whose control mark it waits for
  int WeekDay = 0;                           // of the start day: platform::kSunday .. platform::kSaturday

  // Of a working day that is the last before a 10th on a Saturday or Sunday: that week day. The
  // month then has no month start and no reset of the flag.
  std::optional<int> weekend_tenth;

  int control_tries = 0;                      // counts of the control mark, the last one finding it
  std::chrono::milliseconds control_wait{0};  // from the start of the first count to the end of the last

  std::string RunStamp;                   // the fill's start in the host's time format, no blanks, ":" or "."
  std::filesystem::path StationFileName;  // the station folder, RunStamp, ".txt"

  FillPath path = FillPath::kNotReached;
  std::optional<std::string> flag_read;     // Flag.txt's first line
  std::optional<std::string> flag_written;  // the last value written to Flag.txt, if any
  std::optional<std::int64_t> remaining;    // R: users of the previous list not completed, as last counted
  std::optional<std::int64_t> divisor;      // second pass: days left up to the 22nd; 0 on the 23rd, 65528+ after
  std::optional<std::int64_t> quota;        // second pass: the 'L' insert's limit

  // Rows each insert added, as the database counted them; empty when the insert did not run or
  // the driver could not tell.
  std::optional<std::int64_t> month_start_rows;    // SQLQuery3, unmarked
  std::optional<std::int64_t> previous_list_rows;  // SQLQuery4, 'L'
  std::optional<std::int64_t> full_list_rows;      // SQLQuery5, 'S'

  std::chrono::milliseconds fill_duration{0};    // the whole fill from its first count, the export included
  std::chrono::milliseconds export_duration{0};  // the hand-off to the station, every pass

  int export_passes = 0;                 // 0 when the list was not handed over
  std::int64_t rows_handed_over = 0;     // rows put into Inf and the station file in the last pass
  std::int64_t list_count = 0;           // the call list's count after the last pass
  std::uintmax_t station_file_size = 0;  // the station file's size after the last pass
  std::vector<dialer::LeftOutRow> left_out;  // rows of the list the station could not take, last pass, in order

  // A start for a date that was done already: what the run that did it recorded.
  struct DoneDay {
    std::string done;         // "2026-12-15 07:31:02", when it was done
    int exit_status = 0;      // its exit status
    std::string failure;      // why it exited 1 ("" when it exited 0)
  };
  std::optional<DoneDay> day_done;
  bool again = false;         // --again: a deliberate second top-up of a day that was done
  bool finished_day = false;  // the run finished a day a run before it stopped partway (after its fill)
  // A failed run: the step it failed at ("the hand-off") and the failure's message.
  std::string failed_at;
  std::string failure;

  std::int64_t RowsLeftOut() const { return static_cast<std::int64_t>(left_out.size()); }
};

}  // namespace run
