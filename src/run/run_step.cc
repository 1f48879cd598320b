/*
 * Maps each RunStep to the two phrases that a failure's summary and the folder lock's line use,
 * from one table searched in order. Only the control wait's activity gets the date appended.
 */
#include "run/run_step.h"

namespace run {
namespace {

struct StepNames {
  RunStep step;
  std::string_view part;
  std::string_view activity;  // the control wait's names its date
};
constexpr StepNames kSteps[] = {
    {RunStep::kStart, "the start", "starting"},
    {RunStep::kStationCheck, "the station check", "checking the station"},
    {RunStep::kControlWait, "the control wait", "waiting for the control mark of "},
    {RunStep::kFill, "the fill", "filling"},
    {RunStep::kHandOff, "the hand-off", "exporting"},
    {RunStep::kSwitch, "the switch of the flag", "switching the flag to the second pass"},
    {RunStep::kEnd, "the end of the run", "ending the run"},
};

const StepNames& NamesOf(RunStep step) {
  for (const StepNames& names : kSteps) {
    if (names.step == step) return names;
  }
  // A step missing from kSteps falls back to the start's names rather than failing.
  return kSteps[0];
}

}  // namespace

std::string_view PartName(RunStep step) { return NamesOf(step).part; }

std::string Activity(RunStep step, const std::string& date_text) {
  std::string activity(NamesOf(step).activity);
  if (step == RunStep::kControlWait) activity += date_text;
  return activity;
}

}  // namespace run
