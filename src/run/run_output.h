#pragma once
// RunOutput: what a run has to tell a person while it goes, beyond its report: that it holds its
// folder now, warnings that do not stop it, notices, and that it is still alive. The program sends
// them to stderr, the log file and the metrics file (app::RunOutputs).

#include <string_view>

#include "platform/clock.h"
#include "run/working_days.h"

namespace run {

class RunOutput {
 public:
  virtual ~RunOutput() = default;

  // The run holds its working folder as of `moment`: from here on its start and end are
  // recorded, a failure included. A run refused by the folder lock never gets here.
  // `working_days`: the working days around the start as it found them, where it reviewed them.
  virtual void Started(const platform::LocalTime& moment, const WorkingDaysFigures* working_days) = 0;
  // The run is still at work (an hour more of a wait): a run that stops saying so was lost with its
  // host or hangs.
  virtual void Alive() = 0;
  // Something that does not stop the run but needs a person: one sentence, no final point
  // ("Flag.txt holds \"x\": no top-up and no hand-off").
  virtual void Warning(std::string_view text) = 0;
  // A change worth a line that is no fault by itself ("the campaign database answers again").
  virtual void Notice(std::string_view text) = 0;
};

}  // namespace run
