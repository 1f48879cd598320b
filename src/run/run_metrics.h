#pragma once
// The run's gauges in the Prometheus text format, as the textfile collectors of node_exporter and
// windows_exporter read them: lines ending in LF alone, each metric with its HELP and TYPE lines.

#include <chrono>
#include <string>
#include <string_view>

#include "run/run_report.h"
#include "run/working_days.h"

namespace run {

// What the metrics file holds while a run goes: `previous` (the file the last run left) with its
// start and its heartbeat (`heard`: the run's start, then each hour it waits) replaced, and the
// working days as the start found them where it gives them; the last run's outcome stays. A run
// that hangs or was lost with its host shows as a start after the last end whose heartbeat stopped.
std::string RunningMetricsText(std::string_view previous, std::chrono::system_clock::time_point start,
                               std::chrono::system_clock::time_point heard, const WorkingDaysFigures* working_days);

struct RunEnd {
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  int exit_status = 0;
  // Flag.txt after the run: "0", "1" or anything else (shown as -1).
  std::string phase_flag;
};

// The metrics file after a start, failed ones included: this start's outcome (the last_run
// gauges, its heartbeat at its end), the day's outcome and figures from the day record the start
// read or wrote, whichever start made them (where it had none, as `previous`, the file it found,
// holds them; a start that failed before it read the record, where they are of an earlier day, shows
// its own day with its exit status), the working days and the flag.
std::string EndMetricsText(const RunReport& report, const RunEnd& end, std::string_view previous = {});

// `text` with every sample labelled campaign="<campaign>" (before its other labels; a campaign
// label it carried, from a file another campaign wrote, replaced): several campaigns' files in one
// collector's folder then never hold the same series. A byte of `campaign` that is no UTF-8, or a
// control character, is written as the text \xNN, so that the file stays one a collector reads.
std::string WithCampaignLabel(std::string_view text, std::string_view campaign);

// The gauge the package's removal adds to each campaign's metrics file after it stopped the runs
// (deploy/debian/postrm): when the campaign was retired, so that its alerts end rather than take
// the missing runs for failures. The next run's start drops it.
inline constexpr std::string_view kRetiredMetric = "dailyfill_retired_timestamp_seconds";

}  // namespace run
