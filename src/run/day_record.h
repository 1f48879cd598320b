#pragma once
// The day record: what the run for one date decided and which of its steps are done, kept in the
// working folder so that any later start can tell a day that is done from one that stopped partway
// and finish it, never doing its fill twice. A small text file of "key = value" lines, replaced
// whole at each step (never seen half-written), for a person or a script to read as well.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "run/day_decision.h"
#include "run/run_report.h"
#include "run/run_settings.h"

namespace run {

struct DayRecord {
  // The format this program reads and writes; a record of another version fails the run.
  static constexpr int kVersion = 1;

  std::string date;     // "15.12.2026": the date whose control mark the run waited for
  bool again = false;   // a deliberate second top-up of a day already done (--again)
  std::string started;  // "2026-12-15 07:30:01", see RecordTime

  int control_tries = 0;
  std::int64_t control_wait_ms = 0;

  // Flag.txt's first line as read for the day, before the reset on the 10th: a later start takes
  // this one, not the reset value.
  std::optional<std::string> flag_read;

  // The day's decision as far as it was taken: path kNotReached until the fill decided; its kind
  // is the date's. The reset on the 10th is written as the flag after the fill ("0"), the switch
  // as the step switch_decided.
  DayDecision decision;
  // The call list's rows before the inserts: with the rows the inserts added, tells a fill whose
  // commit was sent but not recorded from one that never committed.
  std::optional<std::int64_t> list_before;
  FillRows rows_added;

  // The steps, each with the time it was done ("" while not done); day_state.h names the states
  // they make.
  std::string fill_sent;        // the inserts ran and their commit was being sent
  std::string fill_committed;   // the day's rows are in the call list
  std::string handed_over;      // Inf and the station file hold the list (or, without a top-up, nothing is due)
  std::string switch_decided;   // the first pass completed the previous list: Flag.txt "1" and the purge are due
  std::string switch_finished;  // Flag.txt says "1" and the 'L' completions are purged
  std::string done;             // the day is done: a later start for the date does nothing

  std::optional<int> exit_status;  // of the last run for the date
  std::string failure;            // the failure that ended it, on one line; "" when none

  // Whether the flag switch is decided and not yet finished.
  bool SwitchPending() const { return !switch_decided.empty() && switch_finished.empty(); }
  bool Done() const { return !done.empty(); }
};

// "2026-12-15 07:30:01": how the record writes a moment.
std::string RecordTime(const platform::LocalTime& moment);

// The file's text, each line ending in CR LF.
std::string DayRecordText(const DayRecord& record);

// The record in `text`, read from `file`; a text that is no record of this version fails
// (platform::Failure) naming `file`, what is wrong and what deleting the file would mean.
DayRecord ParseDayRecord(std::string_view text, const std::filesystem::path& file);

// The record in `file`, or nullopt where there is none; fails as ParseDayRecord does.
std::optional<DayRecord> ReadDayRecord(const std::filesystem::path& file);

// Replaces `file` with `record`: the file holds either the old record or the new one whole.
void WriteDayRecord(const std::filesystem::path& file, const DayRecord& record);

}  // namespace run
