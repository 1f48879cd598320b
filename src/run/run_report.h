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

namespace run {

// What a run is, apart from the way its fill went.
enum class RunKind {
  kDailyRun,  // the day's run: the control wait, the fill, the hand-off, the flag
  kExport,    // `dailyfill export`: the list as it stands handed over again, no wait and no fill
};

struct RunReport {
  RunKind kind = RunKind::kDailyRun;
  platform::LocalTime started;               // when the start line was written to When.txt
  std::optional<platform::LocalTime> ended;  // when the end line was written; empty after a failure
  std::string date;                          // "15.12.2026": on a working day, whose control mark it waits for
  int week_day = 0;                          // of the start day: platform::kSunday .. platform::kSaturday

  // Of a working day that is the last before a 10th on a Saturday or Sunday: that week day. The
  // month then has no month start and no reset of the flag.
  std::optional<int> weekend_tenth;

  int control_tries = 0;                      // counts of the control mark, the last one finding it
  std::chrono::milliseconds control_wait{0};  // from the start of the first count to the end of the last

  std::string run_stamp;               // the fill's start in the host's time format, no blanks, ":" or "."
  std::filesystem::path station_file;  // the station folder, run_stamp, ".txt"

  FillPath path = FillPath::kNotReached;
  // What the fill decided, once it has: the second pass's as recounted, the switch included.
  std::optional<DayDecision> decision;
  std::optional<std::string> flag_read;     // Flag.txt's first line
  std::optional<std::string> flag_written;  // the last value written to Flag.txt, if any
  std::optional<std::int64_t> remaining;    // R: users of the previous list not completed, as last counted

  // Rows each insert added, as the database counted them; empty when the insert did not run or
  // the driver could not tell.
  std::optional<std::int64_t> month_start_rows;    // SQLQuery3, unmarked
  std::optional<std::int64_t> previous_list_rows;  // SQLQuery4, 'L'
  std::optional<std::int64_t> full_list_rows;      // SQLQuery5, 'S'

  std::chrono::milliseconds fill_duration{0};    // the fill from its first count, the export left out
  std::chrono::milliseconds export_duration{0};  // the hand-off to the station, every pass

  int export_passes = 0;                 // 0 when the list was not handed over
  std::int64_t rows_handed_over = 0;     // rows put into Inf and the station file in the last pass
  std::int64_t list_count = 0;           // the call list's count after the last pass
  std::uintmax_t station_file_size = 0;  // the station file's size after the last pass
  std::vector<dialer::LeftOutRow> left_out;  // rows of the list the station could not take, last pass, in order

  std::int64_t RowsLeftOut() const { return static_cast<std::int64_t>(left_out.size()); }
};

}  // namespace run
