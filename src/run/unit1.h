#pragma once
// TForm1: the daily run. FormShow writes the run log, waits on working days for today's control
// mark in the campaign database, prepares the run, performs the daily fill with its hand-off to
// the dialer station, and writes the end of the run log. What it did goes into its RunReport.
//
// The class keeps the names of the job it replaces (TForm1, FormShow, SQLQuery1..5, Database1,
// Query1, Inf, WeekDay, RunStamp, StationFileName) on purpose: the daily fill reads statement for
// statement like that job, so the two can be laid side by side. Do not rename them, and put new
// logic outside the class (the control wait, the day's decision, the export are functions of their
// own that the class calls with its statements); elsewhere the legacy names are only labels in output.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "dialer/call_list_export.h"
#include "dialer/inf_table.h"
#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/time_settings.h"
#include "run/control_wait.h"
#include "run/day_record.h"
#include "run/day_state.h"
#include "run/run_settings.h"
#include "run/run_output.h"
#include "run/run_report.h"
#include "run/run_step.h"

namespace run {

// What the host and the caller give the run: tests give a clock of their own and a folder.
struct RunEnvironment {
  platform::Clock& clock;
  platform::TimeSettings time_settings;    // how the host writes a time of day
  std::filesystem::path working_directory;  // where When.txt and Flag.txt are
  std::ostream* verbose = nullptr;          // receives each statement before it is sent
  RunOutput* output = nullptr;              // receives the start, warnings and notices
  // A terminal on which the control wait shows its progress in one line redrawn in place.
  std::ostream* status = nullptr;
  // Ends the process when the control wait outlives its limit in a try that does not return.
  // Without it, the wait gives up only between tries.
  HungWaitHandler on_hung_wait = {};
  // --again: a deliberate second top-up of today, allowed only when today is done.
  bool again = false;
  // How a person starts the job again by hand, for a failed start's advice; "" for none known.
  std::string start_again = {};
  // Called between the steps of a working day with the step's name ("after the commit"): where the
  // tests stop a run, by throwing. The program leaves it empty.
  std::function<void(std::string_view step)> between_steps = {};
};

class TForm1 {
 public:
  TForm1(const RunSettings& settings, const RunEnvironment& environment);

  // Performs the day's run. The first failure abandons it and is thrown; the fill's inserts are
  // rolled back unless they committed. The day record says which steps are done, so that a later
  // start finishes the day, and a start for a day that is done does nothing but its log lines.
  // A run that left more rows out of the hand-off than [station] max_left_out completes, end
  // line included, and then throws.
  void FormShow();

  // Hands the call list as it stands to the station again, as a run's export does, under the
  // folder lock: no control wait, no fill, no Flag.txt, no When.txt lines. The way back after a
  // failed hand-off without repeating the day's inserts.
  void ExportAgain();

  // What the run did so far: complete after FormShow returned, filled up to the failure after it threw.
  const RunReport& Report() const { return report_; }

  // Cancels the statements running on both databases, from another thread: the run's stop.
  void CancelStatements();

 private:
  // What the station folder tells of a hand-off that began and was not recorded done.
  enum class HandOffState {
    kNotBegun,       // none began: it is made
    kNeverReached,   // its file's temporary file is still there: it is made again, under the same name
    kReachedFolder,  // its file is in the folder: it is recorded as made, not made again
    kUnknown,        // neither is there: the station may have taken the file, or not; a person decides
  };

  // The day's part of FormShow after its start line: what the day record says a start must do, done.
  void TheDay();
  // A day that runs: the control wait, the fill, the hand-off and the switch, or what is left of them.
  void WorkingDay(const StartPlan& plan);
  // On a day that does not run, the day of day_ whose fill committed: its hand-off under its own
  // file name and by its own rules, unless made, and its switch decision.
  void FinishEarlierDay(const std::filesystem::path& flag_file);
  // On a day that runs, after its control mark: the switch decision of earlier_, whose list today's
  // hand-off carries.
  void FinishEarlierSwitch(const std::filesystem::path& flag_file);
  // Marks `day` done, ending by its hand-off: exit 1 where more rows were left out than allowed.
  void MarkDone(DayRecord& day);
  // The failure of a day that left `rows_left_out` rows out, more than allowed.
  std::string LeftOutFailure(std::int64_t rows_left_out) const;
  HandOffState LookAtHandOff();
  // Makes `step` the run's step: the one its lock's line, a stop's message, a failure's summary
  // and the day record go by.
  void Enter(RunStep step);
  // Logs in to the station database and has its folder take a new file, so that a wrong password
  // or a missing folder fails the run at its start rather than after the wait. Before a wait, a
  // station that cannot be reached now (a lost link) is warned and tried again after the mark.
  void CheckStation(bool keep_connection);
  // A station that could not be reached before the wait, tried again with the campaign's pause
  // within the wait's limit.
  void ReachStationAfterTheWait();
  // The control wait for the day's mark, its figures recorded.
  void WaitForTheMark();
  // Empties Inf, names the station file and reads the flag (the day's first reading, or
  // `recorded_flag`), recording it: what the fill starts from.
  std::string PrepareFill(const std::filesystem::path& flag_file, const std::optional<std::string>& recorded_flag);
  // Of a fill whose commit was sent but not recorded: whether the call list shows it committed.
  // Fails where the list's rows tell neither.
  bool SentFillCommitted();
  // The hand-off and the flag move that the committed fill of day_ decided; `hand_off` says how
  // far a hand-off that began got.
  void FinishCommittedDay(const std::filesystem::path& flag_file, HandOffState hand_off);
  // The day's hand-off, recorded as it begins and once made.
  void HandOver();
  // Flag.txt "1" and the purge of the 'L' completions, decided by the run that wrote `record`.
  void FinishSwitch(DayRecord& record, const std::filesystem::path& flag_file);
  // The fill of `record` into the report, for a start that finishes its day.
  void ReportRecordedFill(const DayRecord& record);
  // Decides the switch after a first pass's hand-off and makes it.
  void Switch(const std::filesystem::path& flag_file);
  // The purge of 'L' completions through SQLQuery1.
  void Purge();
  // Records the inserts' rows, commits them and records the commit.
  void CommitFill(db::Transaction& transaction);
  // The call list's rows, through SQLQuery1.
  std::int64_t CountCallList();
  // Replaces the day record with day_.
  void WriteDayRecord();
  // Replaces the day record with `record`; the record it replaces, where it is of another day or
  // another top-up, goes to the history of days first.
  void Record(const DayRecord& record);
  // The working days around this start, from the history, the record and the calendar, into the
  // report; each working day missed in the last week warned.
  void ReviewWorkingDays();
  // Calls the environment's hook between two steps.
  void Step(std::string_view step);

  // Whether more rows were left out of a hand-off than [station] max_left_out allows: the day
  // completes and then ends with exit 1.
  bool LeftOutTooMany(std::int64_t rows_left_out) const;
  // Fails, once the run is complete, when more rows were left out of the hand-off than allowed.
  void FailAboveMaxLeftOut() const;
  // Sets RunStamp from the current moment and StationFileName from it.
  void NameStationFile();
  // Sets RunStamp and StationFileName to the day's station file, named (and recorded) now where
  // the day has none yet.
  void UseStationFile();
  // Tops the call list up by the day's rules, hands it to the station and moves the phase flag.
  void DailyFill(const std::string& flag_value, const std::filesystem::path& flag_file);
  // The 'L' insert (SQLQuery4), then the 'S' insert (SQLQuery5), their lines set by the day's decision.
  void RunTopUpInserts();
  // Hands the whole call list to the station: Inf and the station file.
  void ExportCallList();
  // SQLQuery2's count of the previous list's users not yet completed (R).
  std::int64_t CountRemaining();
  // Replaces Flag.txt's content with `value`.
  void ReplaceFlag(const std::filesystem::path& flag_file, const std::string& value);
  // Of the current moment, read anew at each use.
  int DayOfMonth();
  // Passes a warning on to the environment's output, if it has one.
  void Warn(std::string_view text);
  // Passes a notice on to the environment's output, if it has one.
  void Notice(std::string_view text);

  RunSettings settings_;
  RunEnvironment environment_;
  RunReport report_;
  // The lock on the working folder while FormShow or ExportAgain runs; its line tells an operator
  // what the run does.
  std::optional<platform::FolderLock> folder_lock_;

  // The day being done and where it is recorded.
  DayRecord day_;
  std::filesystem::path day_record_file_;
  // The day record as the file holds it: as read, then as last written.
  std::optional<DayRecord> on_disk_;
  // An earlier day whose fill committed, left to finish after today's control mark.
  std::optional<DayRecord> earlier_;
  // The date of the earlier day the record showed missed, already warned with its failure.
  std::string missed_day_warned_;
  // The station could not be reached before the wait: it is tried again after it.
  bool station_unreachable_ = false;
  // The most rows a day this start finished left out, where more than allowed: the start exits 1.
  std::int64_t left_out_too_many_ = 0;

  // The run context, set once in FormShow.
  int WeekDay = 0;                          // of the start day: 1 = Sunday .. 7 = Saturday
  std::string RunStamp;                     // the start of the fill in the host's time format, no blanks, ":" or "."
  std::filesystem::path StationFileName;    // the station folder, RunStamp, ".txt"

  db::Database SQLConnection1;  // the campaign database, opened at the control wait's first count
  db::Statement SQLQuery1;      // scratch: the control count, the call list and its count, the purge
  db::Statement SQLQuery2;      // R: the previous list's users not yet completed
  db::Statement SQLQuery3;      // the month-start insert from the previous list
  db::Statement SQLQuery4;      // the 'L' top-up insert from the previous list
  db::Statement SQLQuery5;      // the 'S' top-up insert from the full list

  db::Database Database1;  // the station's store, behind its alias Virura_n
  dialer::InfTable Inf;    // the station's table of numbers to dial
  db::Statement Query1;    // empties Inf
};

}  // namespace run
