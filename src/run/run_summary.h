#pragma once
// The summary of a run or a hand-off, printed after it from its RunReport: a short block of lines
// for the person on duty and the log.

#include <string>

#include "run/run_report.h"

namespace run {

// The block, each line ending in "\n": what the day was and what the run did, the rows each
// insert added, the list's size, what was handed to the station, and how long each part took.
std::string SummaryText(const RunReport& report);

}  // namespace run
