#pragma once
// What a start does to finish a day that an earlier start left partway: settle what its record
// cannot tell by itself (whether a commit that was sent went through, whether a hand-off's file
// reached the station), then do what is left, in the order a run does it. The statements are the
// run's own (DayStatements), so a finished day is made exactly as a day run in one go.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "run/day.h"
#include "run/run_output.h"

namespace run {

// What finishing a day asks of the run.
class DayStatements {
 public:
  virtual ~DayStatements() = default;
  // The call list's rows (SQLQuery1).
  virtual std::int64_t CountCallList() = 0;
  // Replaces Flag.txt's content with `value`.
  virtual void ReplaceFlag(const std::string& value) = 0;
  // The purge of the 'L' completions (SQLQuery1).
  virtual void Purge() = 0;
  // The day's list to Inf and to its station file, by its week day's rules, each stage recorded.
  virtual void HandOver(Day& day) = 0;
  // After a first pass's hand-off: R counted again (SQLQuery2); 0 switches to the second pass.
  virtual void DecideTheSwitch(Day& day) = 0;
};

class DayResume {
 public:
  DayResume(DayStatements& statements, platform::Clock& clock, RunOutput* output,
            std::filesystem::path station_folder);

  // A fill whose commit was sent and not recorded: whether the call list shows its rows, recorded
  // either way. Fails where the list's rows tell neither, saying what a person must look at.
  // `today`: a fill not committed is made again today (else the day is missed, and said so by the caller).
  bool SettleSentFill(Day& day, bool today);
  // A hand-off that began and was not recorded made, settled from the station folder before any
  // start removes temporary files there: not made (it is made again), or adopted as made. Fails
  // only for a hand-off an older version began whose file is gone without a trace.
  void SettleBegunHandOff(Day& day);
  // What a committed fill left: the flag's reset on the 10th written again, the hand-off unless
  // made, a first pass's switch decision unless taken.
  void FinishCommittedDay(Day& day);
  // A switch the day decided and did not finish: Flag.txt "1" and the purge; a day handed over
  // before it is then done.
  void FinishDecidedSwitch(Day& day);

  // The station file a day's hand-off goes to.
  std::filesystem::path StationFileOf(const DayRecord& record) const;

 private:
  void Notice(const std::string& text);

  DayStatements& statements_;
  platform::Clock& clock_;
  RunOutput* output_;
  std::filesystem::path station_folder_;
};

}  // namespace run
