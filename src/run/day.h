#pragma once
// Day: the one owner of a day's record, its state and its outcome. The run changes a day only
// through it, step by step, each step recorded in the working folder (DayRecordFile) as it is done, so
// that a start after a stop anywhere knows how far the day got (day_state.h); and a day ends only
// through End(), which gives its exit status from what the record holds, whoever made its
// hand-off and whichever start finished it.

#include <cstdint>
#include <string>

#include "dialer/call_list_export.h"
#include "platform/clock.h"
#include "run/day_record_file.h"
#include "run/day_record.h"
#include "run/day_state.h"
#include "run/run_step.h"

namespace run {

class Day {
 public:
  // A day recorded through `file`; one with more rows left out of its hand-off than
  // `max_left_out` ends with exit 1.
  Day(DayRecordFile& file, std::int64_t max_left_out);

  const DayRecord& record() const { return record_; }
  DayState State() const { return StateOf(record_); }
  // Whether this day's record is the one the file holds (read or written by this start).
  bool Recorded() const;

  // A new day, not yet recorded: the run for `date` (of `kind`) of `campaign`, started at
  // `started`; `again`: a --again top-up.
  void Begin(const std::string& campaign, const std::string& date, const KindOfDay& kind, bool again,
             const platform::LocalTime& started);
  // The day `recorded` holds, taken up by this start: what its last start said of its end is
  // cleared, and a record of an older version whose hand-off is settled follows this version's
  // rules from now on.
  void TakeUp(const DayRecord& recorded, const std::string& campaign);

  // What the day decided: recorded with its next step.
  void Decide(const DayDecision& decision) { record_.decision = decision; }
  // The control wait's figures, as far as it got: recorded with the next step, or the start's end.
  void Waited(int tries, std::int64_t waited_ms);

  // The steps, each recorded at once.
  void FlagRead(const std::string& flag, const std::string& station_file);
  void FillSent(std::int64_t list_before, const FillRows& rows, const platform::LocalTime& moment);
  void FillCommitted(const platform::LocalTime& moment);
  // A fill whose commit was sent and not recorded, which the call list shows committed (recorded
  // as of its sending) or not (back to the flag read: its rows were never added).
  void SentFillCommitted();
  void SentFillNotCommitted();
  // The station file's temporary file is made: the hand-off begins.
  void HandOffBegun(const platform::LocalTime& moment);
  // Inf and the station file written and read back, the file not yet renamed into the folder.
  void HandOffWritten(const HandOffFigures& figures);
  // The station file's name was another run's: the day's file is named `station_file` instead.
  void StationFileRenamed(const std::string& station_file);
  void HandedOver(const platform::LocalTime& moment);
  // A hand-off begun and not recorded made whose file the station folder shows renamed: the
  // station got the list, with the figures recorded before the rename (none under an older version).
  void HandOffAdopted();
  // A hand-off begun whose file never reached the station: it is made again from its start.
  void HandOffNotMade();
  // The same, known as it happens (the file's name was taken): recorded at once.
  void HandOffNotRenamed();
  // No top-up: the day owes the station nothing.
  void NothingDue(const platform::LocalTime& moment);
  void SwitchDecided(const DayDecision& decision, const platform::LocalTime& moment);
  void SwitchFinished(const platform::LocalTime& moment);
  // A hand-off made on purpose besides the day's own (dailyfill export), of `file`.
  void Exported(const platform::LocalTime& moment, const std::string& file);

  // The one way a day ends: done at `moment`, with exit status 1 (and why) when more rows were
  // left out of its hand-off than allowed, else 0.
  void End(const platform::LocalTime& moment);
  // The failure a day that ended with exit 1 ends with; "" for a day that ended well or not yet.
  std::string Failure() const;
  // Whether End() was called on this object: the day ended in this start.
  bool EndedByThisStart() const { return ended_; }
  // The start working on the day failed at `step` or was stopped: recorded, unless the day's
  // outcome is already known (a stop after the end belongs to that start, not to the day).
  void StartFailed(RunStep step, int exit_status, const std::string& failure);

 private:
  void Save();

  DayRecordFile& file_;
  std::int64_t max_left_out_;
  DayRecord record_;
  bool ended_ = false;
};

// The figures of a hand-off's last pass, as the day records them.
HandOffFigures HandOffFiguresOf(const dialer::ExportResult& result);

// The failure of a day that left `rows_left_out` rows out of its hand-off, more than
// `max_left_out` allows.
std::string LeftOutFailure(std::int64_t rows_left_out, std::int64_t max_left_out);

}  // namespace run
