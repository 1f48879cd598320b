#pragma once
// The run's gauges in the Prometheus text format, as the textfile collectors of node_exporter and
// windows_exporter read them: lines ending in LF alone, each metric with its HELP and TYPE lines.

#include <chrono>
#include <string>
#include <string_view>

#include "run/run_report.h"

namespace run {

// What the metrics file holds while a run goes: `previous` (the file the last run left) with
// only its start time replaced, so that a hung run shows and the last run's outcome stays.
std::string StartMetricsText(std::string_view previous, std::chrono::system_clock::time_point start);

struct RunEnd {
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  int exit_status = 0;
  // Flag.txt after the run: "0", "1" or anything else (shown as -1).
  std::string phase_flag;
};

// The metrics file after a start, failed ones included: this start's outcome (the last_run
// gauges), the day's outcome and figures from the day record the start read or wrote, whichever
// start made them (where it had none, as `previous`, the file it found, holds them), and the flag.
std::string EndMetricsText(const RunReport& report, const RunEnd& end, std::string_view previous = {});

// `text` with every sample labelled campaign="<campaign>" (before its other labels; a campaign
// label it carried, from a file another campaign wrote, replaced): several campaigns' files in one
// collector's folder then never hold the same series. A byte of `campaign` that is no UTF-8, or a
// control character, is written as the text \xNN, so that the file stays one a collector reads.
std::string WithCampaignLabel(std::string_view text, std::string_view campaign);

}  // namespace run
