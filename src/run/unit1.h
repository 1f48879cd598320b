#pragma once
// TForm1: the daily run. FormShow writes the run log, waits on working days for today's control
// mark in the campaign database, prepares the run, performs the daily fill with its hand-off to
// the dialer station, and writes the end of the run log. What it did goes into its RunReport.
//
// The class keeps the names of the job it replaces (TForm1, FormShow, SQLQuery1..5, Database1,
// Query1, Inf, WeekDay, RunStamp, StationFileName) on purpose: the daily fill reads statement for
// statement like that job, so the two can be laid side by side. Do not rename them. Everything
// else lives outside the class: the day's record, state and outcome in Day, finishing a day a
// start before left partway in DayResume (which asks the class for its statements), the station
// check in dialer::StationCheck, the control wait and the day's decision in functions of their
// own. Elsewhere the legacy names are only labels in output.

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
#include "dialer/station_check.h"
#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/time_settings.h"
#include "run/control_wait.h"
#include "run/day.h"
#include "run/day_record_file.h"
#include "run/day_resume.h"
#include "run/day_state.h"
#include "run/run_output.h"
#include "run/run_report.h"
#include "run/run_settings.h"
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
  // How to run the job where it belongs, for a folder without its run log or flag: "run dailyfill
  // in the job's working folder (...), as the account that runs the job"; "" for nothing said.
  std::string how_to_run = {};
  // Called between the steps of a working day with the step's name ("after the commit"): where the
  // tests stop a run, by throwing. The program leaves it empty.
  std::function<void(std::string_view step)> between_steps = {};
};

class TForm1 final : private DayStatements {
 public:
  TForm1(const RunSettings& settings, const RunEnvironment& environment);

  // Performs the day's run. The first failure abandons it and is thrown; the fill's inserts are
  // rolled back unless they committed. The day record says which steps are done, so that a later
  // start finishes the day, and a start for a day that is done does nothing but its log lines.
  // A day this start ended with more rows left out of the hand-off than [station] max_left_out
  // completes, end line included, and then throws.
  void FormShow();

  // Hands the call list as it stands to the station again, as a run's export does, under the
  // folder lock: no control wait, no fill, no Flag.txt, no When.txt lines. The way back after a
  // failed hand-off without repeating the day's inserts.
  void ExportAgain();

  // What the start did so far: complete after FormShow returned, filled up to the failure after it threw.
  RunReport Report() const;

  // Cancels the statements running on both databases, from another thread: the run's stop.
  void CancelStatements();

 private:
  // The part of FormShow after its start line: what the day record says a start must do, done.
  void RunTheDay();
  // A day that runs: the control wait, the fill, the hand-off and the switch, or what is left of them.
  void RunWorkingDay(const StartPlan& plan);
  // On a day that does not run, the earlier day whose fill committed: its hand-off and switch
  // decision now, and its end.
  void FinishEarlierDayNow();
  // On a day that runs, after its control mark: the earlier day's switch decision and its end;
  // today's hand-off carries its list.
  void FinishEarlierDayAfterTheMark();
  // The control wait for the day's mark, its figures recorded whichever way it ends.
  void WaitForTheMark();
  // Empties Inf, names the station file and reads the flag (the day's first reading, or the one it
  // recorded), recording it: what the fill starts from.
  std::string PrepareFill(const std::filesystem::path& flag_file);
  // The inserts' rows recorded, committed, and the commit recorded.
  void CommitFill(db::Transaction& transaction, std::int64_t list_before, const FillRows& rows);
  // Makes `step` the run's step: the one its lock's line, a stop's message, a failure's summary
  // and the day record go by.
  void Enter(RunStep step);
  // Calls the environment's hook between two steps.
  void Step(std::string_view step);
  // The working days around this start, from the history, the record and the calendar, into the
  // report; with `warn`, each working day missed in the last week warned (and a review that fails).
  void ReviewWorkingDays(bool warn);
  // The failure that ends the start, recorded in the day it was working on.
  void RecordFailure(const std::exception& failure);
  // Fails, once the start is complete, where a day it ended (or its export) left more rows out of
  // the hand-off than allowed.
  void FailWhereADayFailed() const;
  // Removes what killed starts left of `day`'s station file in the station folder: only this
  // campaign's own files, in a folder that others may share.
  void RemoveLeftoversOf(const DayRecord& day);
  // Fails unless `file` of the working folder is there: "File not found.", as the job it replaces
  // said, then what the folder is and how to run the job where it belongs.
  void RequireWorkingFile(const char* file) const;
  // Passes a warning or a notice on to the environment's output, if it has one.
  void Warn(std::string_view text);
  void Notice(std::string_view text);

  // What finishing a day asks of the run (DayStatements).
  std::int64_t CountCallList() override;
  void ReplaceFlag(const std::string& value) override;
  void Purge() override;
  void HandOver(Day& day) override;
  void DecideTheSwitch(Day& day) override;

  // Sets RunStamp from the current moment and StationFileName from it.
  void NameStationFile();
  // Sets RunStamp and StationFileName to `day`'s station file, named (and recorded with the flag)
  // now where the day has none yet.
  void UseStationFile(const DayRecord& day);
  // Tops the call list up by the day's rules, hands it to the station and moves the phase flag.
  void DailyFill(const std::string& flag_value);
  // The 'L' insert (SQLQuery4), then the 'S' insert (SQLQuery5), their lines set by the day's decision.
  void RunTopUpInserts();
  // Hands the whole call list to the station: Inf and the station file; the stages of a day's own
  // hand-off are recorded in `day` (none for an export besides the day's).
  dialer::ExportResult ExportCallList(Day* day);
  // ExportCallList, its file named anew (and so recorded in `day`) where its name is another run's.
  dialer::ExportResult ExportToAFreeName(Day* day);
  // SQLQuery2's count of the previous list's users not yet completed (R).
  std::int64_t CountRemaining();
  // Of the current moment, read anew at each use.
  int DayOfMonth();

  RunSettings settings_;
  RunEnvironment environment_;
  RunReport report_;
  // The lock on the working folder while FormShow or ExportAgain runs; its line tells an operator
  // what the run does.
  std::optional<platform::FolderLock> folder_lock_;

  // The run context, set in FormShow (in ExportAgain for the export's file).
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

  // The day record in the working folder, the day this start is on, and an earlier day whose
  // record the start found unfinished.
  DayRecordFile day_file_;
  Day day_;
  std::optional<Day> earlier_;
  bool earlier_finished_ = false;  // this start finished earlier_, and reports it
  Day* working_on_ = nullptr;      // the day a failure now is recorded in
  DayResume resume_;
  dialer::StationCheck station_check_;
  // The date of the earlier day the record showed missed, already warned with its failure.
  std::string missed_day_warned_;
  // This start's control wait as far as it got, kept up to date by the wait itself (and by its
  // watchdog while a try hangs), so that a start ended in the wait reports it.
  ControlWaitFigures control_wait_;
  bool waited_ = false;
  bool working_days_warned_ = false;  // the review that warns was made
};

}  // namespace run
