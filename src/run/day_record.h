#pragma once
// The day record: what the run for one date decided and which of its steps are done, kept in the
// working folder so that any later start can tell a day that is done from one that stopped partway
// and finish it, never doing its fill twice. A small text file of "key = value" lines, replaced
// whole at each step (never seen half-written), for a person or a script to read as well; a
// UTF-8 byte-order mark that an editor put before its first line is read past.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "run/day_decision.h"
#include "run/run_settings.h"

namespace run {

// Rows each insert of the day added, as the database counted them; empty when the insert did not
// run or the driver could not tell.
struct FillRows {
  std::optional<std::int64_t> month_start;    // SQLQuery3, unmarked
  std::optional<std::int64_t> previous_list;  // SQLQuery4, 'L'
  std::optional<std::int64_t> full_list;      // SQLQuery5, 'S'
};

// What the day's hand-off gave the station, as the start that made it counted it.
struct HandOffFigures {
  std::int64_t rows = 0;            // rows put into Inf and the station file (the last pass)
  std::int64_t call_list_rows = 0;  // the call list's count after the last pass
  std::uintmax_t file_bytes = 0;    // the station file's size
  int passes = 0;
  std::int64_t rows_left_out = 0;   // rows the station could not take
};

struct DayRecord {
  // The format this program writes; it reads every one before it: 1 lacks the day's outcome, 2
  // records a hand-off's figures only once the station file is renamed into the folder, and names no
  // campaign. A record of a later version fails the run.
  static constexpr int kVersion = 3;
  static constexpr int kOldestVersionRead = 1;
  // From this version on, a hand-off's figures are recorded before its station file is renamed into
  // the station folder (see day_state.h).
  static constexpr int kFiguresBeforeRename = 3;

  // The version whose rules it follows: kVersion, or the version it was read in while a hand-off
  // that version began is not settled (see day_state.h). It is written with the record.
  int version = kVersion;
  // The campaign whose working folder this is: a start with another campaign's settings refuses
  // the folder. "" in a record of a version before 3, which the first start adopts.
  std::string campaign;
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
  // The station file's name in the station folder, fixed when the day first named it: every
  // hand-off of the day's own list replaces this one file, never adds a second.
  std::string station_file;
  // A pass of the day's hand-off wrote the station file (renamed into the folder, or about to be):
  // from then on a file of that name in the folder may be the day's own, and is replaced; before,
  // a file of that name is another run's, and the day's file takes another name.
  bool station_file_written = false;

  // The steps, each with the time it was done ("" while not done); day_state.h names the states
  // they make.
  std::string fill_sent;        // the inserts ran and their commit was being sent
  std::string fill_committed;   // the day's rows are in the call list
  std::string handing_over;     // the hand-off began: Inf and the station file being written
  std::string handed_over;      // Inf and the station file hold the list (or, without a top-up, nothing is due)
  std::string switch_decided;   // the first pass completed the previous list: Flag.txt "1" and the purge are due
  std::string switch_finished;  // Flag.txt says "1" and the 'L' completions are purged
  std::string done;             // the day is done: a later start for the date does nothing

  // What the hand-off gave the station: recorded once Inf and the station file are written and
  // before the file is renamed into the station folder, so that a start after a stop in between
  // knows the figures of a file it finds there.
  std::optional<HandOffFigures> hand_off;
  // A hand-off made on purpose besides the day's own (dailyfill export): when, and its file.
  std::string exported;
  std::string exported_file;

  // How the day ends, or its last start ended: the exit status, where it failed ("the hand-off")
  // and why, on one line; "" when it did not fail. A day done with more rows left out than
  // max_left_out allows ends with 1 whoever made its hand-off.
  std::optional<int> exit_status;
  std::string failed_at;
  std::string failure;

  // Whether the flag switch is decided and not yet finished.
  bool SwitchPending() const { return !switch_decided.empty() && switch_finished.empty(); }
  bool Done() const { return !done.empty(); }
};

// "2026-12-15 07:30:01": how the record writes a moment.
std::string RecordTime(const platform::LocalTime& moment);
// Whether `value` is a moment as RecordTime writes it.
bool IsRecordTime(std::string_view value);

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
