#pragma once
// RunOutput: what a run has to tell a person while it goes, beyond its report: that it holds its
// folder now, warnings that do not stop it, and notices. The program sends them to stderr, the
// log file and the metrics file (app::RunOutputs).

#include <string_view>

#include "platform/clock.h"

namespace run {

class RunOutput {
 public:
  virtual ~RunOutput() = default;

  // The run holds its working folder as of `moment`: from here on its start and end are
  // recorded, a failure included. A run refused by the folder lock never gets here.
  virtual void Started(const platform::LocalTime& moment) = 0;
  // Something that does not stop the run but needs a person: one sentence, no final point
  // ("Flag.txt holds \"x\": no top-up and no hand-off").
  virtual void Warning(std::string_view text) = 0;
  // A change worth a line that is no fault by itself ("the campaign database answers again").
  virtual void Notice(std::string_view text) = 0;
};

}  // namespace run
