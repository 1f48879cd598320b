#pragma once
// Where a run is: the one answer that the folder lock's line, a stop's message, a failure's
// summary and the day record all read, so that they never disagree.

#include <string>
#include <string_view>

namespace run {

enum class RunStep {
  kStart,         // from the first line of the run log to the day's record read and its folder tried
  kStationCheck,  // the station's login and folder tried before the wait
  kControlWait,   // counting the day's control mark
  kFill,          // Inf emptied, the flag read, the day's inserts
  kHandOff,       // the list into Inf and the station file
  kSwitch,        // Flag.txt "1" and the purge of the 'L' completions
  kEnd,           // the day recorded done, the last line of the run log
};

// "the control wait": the step as a failure's summary names it ("FAILED at the control wait").
std::string_view PartName(RunStep step);

// "waiting for the control mark of 15.12.2026", "filling", "exporting": what the folder lock's
// line says the run does, and a stop's message ("stopped by SIGTERM while exporting").
std::string Activity(RunStep step, const std::string& date_text);

}  // namespace run
