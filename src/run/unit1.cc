#include "run/unit1.h"

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "campaign_db/campaign_connection.h"
#include "campaign_db/campaign_statements.h"
#include "dialer/station_connection.h"
#include "platform/date_time_text.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/stop_signals.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/day_files.h"
#include "run/day_history.h"
#include "run/exit_status.h"
#include "run/month_start.h"
#include "run/replace_all.h"

namespace run {
namespace {

// Holds the working folder's lock in `slot` for as long as it lives: the lock is released when
// the run ends, a failure included.
class LockHeld {
 public:
  LockHeld(std::optional<platform::FolderLock>& slot, const std::filesystem::path& folder, std::string_view activity)
      : slot_(slot) {
    slot_.emplace(folder, activity);
  }
  ~LockHeld() { slot_.reset(); }
  LockHeld(const LockHeld&) = delete;
  LockHeld& operator=(const LockHeld&) = delete;

 private:
  std::optional<platform::FolderLock>& slot_;
};

}  // namespace

TForm1::TForm1(const RunSettings& settings, const RunEnvironment& environment)
    : settings_(settings),
      environment_(environment),
      SQLConnection1(campaign_db::MakeCampaignConnection(settings.campaign, environment.working_directory)),
      SQLQuery1("SQLQuery1", SQLConnection1, environment.verbose),
      SQLQuery2("SQLQuery2", SQLConnection1, environment.verbose, campaign_db::RemainingCountText()),
      SQLQuery3("SQLQuery3", SQLConnection1, environment.verbose, campaign_db::MonthStartInsertText()),
      SQLQuery4("SQLQuery4", SQLConnection1, environment.verbose, campaign_db::PreviousListInsertText()),
      SQLQuery5("SQLQuery5", SQLConnection1, environment.verbose, campaign_db::FullListInsertText()),
      Database1(dialer::MakeStationConnection(settings.station, environment.working_directory)),
      Inf(Database1),
      Query1("Query1", Database1, environment.verbose, {dialer::kEmptyInfText}),
      day_file_(environment.working_directory, settings.campaign_name,
                [this](const std::string& warning) { Warn(warning); }),
      day_(day_file_, settings.station.max_left_out),
      resume_(*this, environment.clock, environment.output,
              dialer::StationFolderFor(settings.station, environment.working_directory)),
      station_check_(
          Database1, dialer::StationFolderFor(settings.station, environment.working_directory),
          [this](const std::string& warning) { Warn(warning); }, [this](const std::string& notice) { Notice(notice); }) {
  report_.start_again = environment.start_again;
  report_.station_folder = dialer::StationFolderFor(settings.station, environment.working_directory);
}

RunReport TForm1::Report() const {
  RunReport report = report_;
  report.day = day_.record();
  if (waited_) {
    report.took.control_wait = control_wait_.waited;
    report.day.control_tries = control_wait_.tries;
    report.day.control_wait_ms = control_wait_.waited.count();
  }
  report.day_recorded = day_.Recorded();
  // The day gauges show the record this start wrote, or today's it found; a start that only read
  // an earlier day's record leaves the gauges to the start that wrote it.
  if (day_file_.Written() || report.day_recorded) report.record = day_file_.OnDisk();
  if (earlier_ && earlier_finished_) report.earlier_day = earlier_->record();
  return report;
}

void TForm1::FormShow() {
  platform::Clock& clock = environment_.clock;
  const std::filesystem::path run_log = environment_.working_directory / kRunLogName;
  // The run is dated from its first reading of the clock, so that even a run that fails at once
  // names its day.
  report_.started = clock.Now();
  day_.Begin(settings_.campaign_name, platform::DateText(report_.started),
             KindOf(report_.started, settings_.calendar.listed), environment_.again, report_.started);
  const auto start = [&] {
    if (environment_.output == nullptr) return;
    environment_.output->Started(report_.started, report_.working_days ? &*report_.working_days : nullptr);
  };
  try {
    // The run log must be there: a folder without it is no working folder, and the run fails
    // before leaving a lock file in it, its failure recorded.
    RequireWorkingFile(kRunLogName);
    platform::OpenForAppending(run_log);
  } catch (const std::exception& failure) {
    start();
    report_.failure = failure.what();
    throw;
  }
  // A second run in the same folder would interleave its log, flag and list with this one.
  const LockHeld lock(folder_lock_, environment_.working_directory, Activity(RunStep::kStart, day_.record().date));
  // The metrics show the working days from the start on, so that a start that never reaches its
  // end (stopped, lost) still says which working day is due.
  ReviewWorkingDays(false);
  start();
  try {
    // The moment of the line written.
    const auto write_log_line = [&] {
      const platform::LocalTime date = clock.Now();
      platform::AppendLine(run_log, platform::LogLine(date, clock.Now()));
      return date;
    };
    report_.started = write_log_line();

    const platform::LocalTime now = clock.Now();
    WeekDay = now.week_day;
    // The day is the one the run started on, however long it waits; its fill is decided later.
    const KindOfDay kind = KindOf(now, settings_.calendar.listed);
    // The control mark looked for is the one of the day the run started, however long it waits.
    const std::string date = platform::DateText(kind.Runs() ? clock.Now() : report_.started);
    day_.Begin(settings_.campaign_name, date, kind, environment_.again, report_.started);
    if (!kind.Runs()) day_.Decide(DecideDay({kind, now.day, "", 0}));
    RunTheDay();

    Enter(RunStep::kEnd);
    ReviewWorkingDays(true);
    report_.ended = write_log_line();
    FailWhereADayFailed();
  } catch (const std::exception& failure) {
    report_.failure = failure.what();
    report_.exit_status = ExitStatusOf(failure);
    if (!working_days_warned_ && !platform::RequestedStop()) ReviewWorkingDays(true);
    RecordFailure(failure);
    throw;
  }
}

void TForm1::RecordFailure(const std::exception& failure) {
  if (working_on_ == nullptr) return;
  std::string message = failure.what();
  if (const std::optional<platform::StopRequest> stop = platform::RequestedStop()) {
    // The run's end begins here: the stop must not keep the record from saying so.
    platform::BeginProcessEnd();
    message = platform::StopMessage(*stop);
  }
  try {
    working_on_->StartFailed(report_.step, ExitStatusOf(failure), message);
  } catch (const std::exception&) {
    // The run's own failure is the one to report.
  }
}

void TForm1::Enter(RunStep step) {
  report_.step = step;
  if (folder_lock_) folder_lock_->SetActivity(Activity(step, day_.record().date));
}

void TForm1::Step(std::string_view step) {
  if (environment_.between_steps) environment_.between_steps(step);
}

void TForm1::RunTheDay() {
  const bool runs = day_.record().decision.day.Runs();
  const std::string& today = day_.record().date;
  const std::optional<DayRecord> recorded = day_file_.Read();
  const StartPlan plan = WhatAStartDoes(recorded, today, runs, environment_.again);
  if (plan.today == TodayAction::kRefuseAgain) {
    throw platform::Failure(fmt::format(
        "--again tops up a day that is done once more, and the run for {} is not done{}: start dailyfill without "
        "--again, which does the day or finishes it",
        today, plan.recorded_today ? " (it stopped partway)" : " (no run for it yet)"));
  }
  if (plan.today == TodayAction::kNothing && plan.recorded == RecordedDayAction::kNone) {
    // The day's work is done once: like a weekend, the day's figures its record's.
    day_.TakeUp(*recorded, settings_.campaign_name);
    report_.day_was_done = true;
    return;
  }
  if (plan.recorded == RecordedDayAction::kMissed) {
    Warn(fmt::format("the day {} stopped before its fill committed ({}): it is missed, and its list is not filled "
                     "later",
                     recorded->date, recorded->failure.empty() ? "no failure recorded" : recorded->failure));
    missed_day_warned_ = recorded->date;
  }
  // A day off with nothing left to finish needs no more than its two log lines: no flag, no database.
  if (!runs && (plan.recorded == RecordedDayAction::kNone || plan.recorded == RecordedDayAction::kMissed)) {
    std::error_code error;
    if (!std::filesystem::exists(environment_.working_directory / kFlagFileName, error)) {
      Warn(fmt::format("{} has no {}: the next working day's run fails without it",
                       platform::PathText(environment_.working_directory), kFlagFileName));
    }
    return;
  }

  // The day's files and folder are looked at before it changes anything.
  RequireWorkingFile(kFlagFileName);
  CheckDayFiles(environment_.working_directory);
  CheckFolderTakesTheRecord(environment_.working_directory);
  // Runs that were killed leave their temporary files behind; a live run's are locked and stay.
  platform::RemoveLeftoverTemporaryFiles(environment_.working_directory);

  if (plan.ContinuesRecord()) {
    day_.TakeUp(*recorded, settings_.campaign_name);
  } else if (recorded && plan.recorded != RecordedDayAction::kNone && plan.recorded != RecordedDayAction::kMissed) {
    earlier_.emplace(day_file_, settings_.station.max_left_out);
    earlier_->TakeUp(*recorded, settings_.campaign_name);
  }
  Day& recorded_day = earlier_ ? *earlier_ : day_;

  // A switch of the flag that a run decided is finished before anything else, whatever its day.
  if (plan.recorded == RecordedDayAction::kFinishSwitch) {
    working_on_ = &recorded_day;
    Enter(RunStep::kSwitch);
    SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
    resume_.FinishDecidedSwitch(recorded_day);
    report_.switch_finished_for = recorded_day.record().date;
    report_.flag_written = kSecondPassFlag;
    // That switch was all the day still owed.
    if (plan.today == TodayAction::kNothing) report_.finished_day = true;
    if (!runs || plan.today == TodayAction::kNothing) return;
  }
  RecordedDayAction earlier = plan.recorded;
  if (earlier == RecordedDayAction::kAskTheCallList) {
    working_on_ = &*earlier_;
    earlier = !resume_.SettleSentFill(*earlier_, false) ? RecordedDayAction::kMissed
              : runs                                      ? RecordedDayAction::kFinishAfterTheMark
                                                          : RecordedDayAction::kFinishNow;
    if (earlier == RecordedDayAction::kMissed) {
      Warn(fmt::format("the day {} sent its fill's commit and stopped, and the call list shows it did not commit: it "
                       "is missed, and its list is not filled later",
                       earlier_->record().date));
      missed_day_warned_ = earlier_->record().date;
      earlier_.reset();
    }
  }
  if (earlier == RecordedDayAction::kFinishNow) FinishEarlierDayNow();
  if (!runs) return;
  working_on_ = &day_;
  RunWorkingDay(plan);
}

void TForm1::RemoveLeftoversOf(const DayRecord& day) {
  for (const std::string* file : {&day.station_file, &day.exported_file}) {
    if (!file->empty()) platform::RemoveLeftoverTemporaryFilesFor(resume_.StationFileOf(day).parent_path() / platform::PathFromUtf8(*file));
  }
}

void TForm1::RunWorkingDay(const StartPlan& plan) {
  platform::Clock& clock = environment_.clock;
  // What the station folder tells of a hand-off begun is read before the leftovers are removed.
  resume_.SettleBegunHandOff(day_);
  if (day_file_.OnDisk()) RemoveLeftoversOf(*day_file_.OnDisk());
  RemoveLeftoversOf(day_.record());
  const bool fill_committed = plan.today == TodayAction::kFinishDay ||
                              (plan.today == TodayAction::kAskTheCallList && resume_.SettleSentFill(day_, true));
  // The station is checked now, not after hours of waiting; its connection is closed again while
  // the run waits.
  Enter(RunStep::kStationCheck);
  station_check_.Before(fill_committed);
  if (fill_committed) {
    report_.finished_day = true;
    Notice(fmt::format("finishing the day {}: its fill committed at {}, {}", day_.record().date,
                       day_.record().fill_committed,
                       day_.record().handed_over.empty() ? "the hand-off follows" : "its hand-off was made"));
    SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
    resume_.FinishCommittedDay(day_);
  } else {
    report_.tenth_off = TenthOffAhead(report_.started, settings_.calendar.listed);
    WaitForTheMark();
    station_check_.Reach(clock, std::chrono::seconds(settings_.campaign.poll_seconds), settings_.campaign.wait_limit,
                         control_wait_.waited, [this] {
                           if (environment_.output != nullptr) environment_.output->Alive();
                         });
    if (earlier_) FinishEarlierDayAfterTheMark();
    const std::string flag_value = PrepareFill(environment_.working_directory / kFlagFileName);
    const auto fill_start = clock.Elapsed();
    DailyFill(flag_value);
    // The hand-off has a figure of its own.
    report_.took.fill = clock.Elapsed() - fill_start - report_.took.hand_off.value_or(std::chrono::milliseconds(0));
  }
  Enter(RunStep::kEnd);
  day_.End(clock.Now());
}

void TForm1::FinishEarlierDayNow() {
  Day& earlier = *earlier_;
  working_on_ = &earlier;
  // What the station folder tells of a hand-off begun is read before the leftovers are removed.
  resume_.SettleBegunHandOff(earlier);
  RemoveLeftoversOf(earlier.record());
  Notice(fmt::format("finishing the day {}: its fill committed at {}; {}", earlier.record().date,
                     earlier.record().fill_committed,
                     earlier.record().handed_over.empty() ? "its list goes to the station under its own file name"
                                                          : "its hand-off was made"));
  Enter(RunStep::kStationCheck);
  station_check_.Before(true);
  SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
  resume_.FinishCommittedDay(earlier);
  earlier.End(environment_.clock.Now());
  earlier_finished_ = true;
}

void TForm1::FinishEarlierDayAfterTheMark() {
  Day& earlier = *earlier_;
  working_on_ = &earlier;
  Enter(RunStep::kSwitch);
  SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
  if (earlier.record().decision.path == FillPath::kFirstPass && earlier.record().switch_decided.empty()) {
    DecideTheSwitch(earlier);
  }
  // Its list reaches the station with today's, which the fill is about to top up.
  earlier.End(environment_.clock.Now());
  earlier_finished_ = true;
  Notice(fmt::format("the day {} is finished: its fill committed at {}{}; today's hand-off carries its list",
                     earlier.record().date, earlier.record().fill_committed,
                     earlier.record().decision.switches
                         ? ", and the previous list it completed switches the flag to \"1\""
                         : ""));
  working_on_ = &day_;
}

void TForm1::WaitForTheMark() {
  Enter(RunStep::kControlWait);
  waited_ = true;
  // The time waited belongs to the day, also when the wait ends without the mark.
  const auto record = [&] { day_.Waited(control_wait_.tries, control_wait_.waited.count()); };
  try {
    WaitForControlMark({.count = SQLQuery1,
                        .database = SQLConnection1,
                        .clock = environment_.clock,
                        .poll_seconds = settings_.campaign.poll_seconds,
                        .limit = settings_.campaign.wait_limit,
                        .output = environment_.output,
                        .verbose = environment_.verbose,
                        .status = environment_.status,
                        .on_hung_wait = environment_.on_hung_wait},
                       day_.record().date, control_wait_);
  } catch (const std::exception&) {
    record();
    throw;
  }
  record();
  Step("after the control wait");
}

std::string TForm1::PrepareFill(const std::filesystem::path& flag_file) {
  // The wait has the limit of its own; each statement of the fill has this one.
  SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
  Enter(RunStep::kFill);

  SQLQuery1.Close();
  Query1.ExecSQL();
  Query1.Close();

  UseStationFile(day_.record());

  // On the 10th Flag.txt is reset before the fill: a start after that takes the value the day read.
  const std::optional<std::string>& recorded_flag = day_.record().flag_read;
  const std::string flag_value = recorded_flag ? *recorded_flag : platform::ReadFirstLine(flag_file);
  if (recorded_flag) {
    Notice(fmt::format("the run for {} before this one stopped before its fill committed: the day is done with "
                       "the flag value that run read, {}",
                       day_.record().date, platform::VisibleText(*recorded_flag)));
  }
  day_.FlagRead(flag_value, platform::PathText(StationFileName.filename()));
  Step("after the flag is read");
  return flag_value;
}

void TForm1::CommitFill(db::Transaction& transaction, std::int64_t list_before, const FillRows& rows) {
  platform::Clock& clock = environment_.clock;
  day_.FillSent(list_before, rows, clock.Now());
  Step("before the commit");
  transaction.Commit();
  Step("after the commit");
  day_.FillCommitted(clock.Now());
  Step("after the commit is recorded");
}

void TForm1::ReviewWorkingDays(bool warn) {
  try {
    const std::filesystem::path folder = environment_.working_directory;
    const std::optional<DayRecord> record =
        day_file_.OnDisk() ? day_file_.OnDisk() : ReadDayRecord(folder / kDayRecordName);
    // The days of the lines that can be read: a line that cannot is set aside when the history is
    // next written, and must not make a day it held look missed meanwhile. A history that cannot
    // be read at all leaves the record alone to tell the days, none of them missed before it.
    std::vector<DayRecord> history;
    std::string unread;
    try {
      history = ReadHistory(folder / kHistoryName).entries;
    } catch (const std::exception& failure) {
      unread = failure.what();
    }
    report_.working_days = ReviewWorkingDaysAt(history, record, settings_, report_.started);
    if (!warn) return;
    working_days_warned_ = true;
    if (!unread.empty()) Warn("the working days are reviewed from the day record alone: " + unread);
    for (const KindOfDay& day : report_.working_days->missed) {
      if (platform::DateText(day.date) == missed_day_warned_) continue;
      Warn(fmt::format("the working day {} {} went by without its run: its list was never filled",
                       platform::WeekDayName(day.date.week_day), platform::DateText(day.date)));
    }
  } catch (const std::exception& failure) {
    if (!warn) return;
    working_days_warned_ = true;
    Warn(std::string("the working days before today are not reviewed: ") + failure.what());
  }
}

void TForm1::FailWhereADayFailed() const {
  // The good rows are with the station and the day is complete, but a list this damaged needs a
  // person to look at it: a day this start ended fails it, whoever made its hand-off.
  for (const Day* day : {earlier_ ? &*earlier_ : nullptr, &day_}) {
    if (day != nullptr && day->EndedByThisStart() && !day->Failure().empty()) throw platform::Failure(day->Failure());
  }
  if (report_.exported && report_.exported->rows_left_out > settings_.station.max_left_out) {
    throw platform::Failure(LeftOutFailure(report_.exported->rows_left_out, settings_.station.max_left_out));
  }
}

void TForm1::NameStationFile() {
  RunStamp = platform::DateTimeText(environment_.clock.Now(), environment_.time_settings);
  RunStamp = ReplaceAll(RunStamp, " ", "");
  RunStamp = ReplaceAll(RunStamp, ":", "");
  RunStamp = ReplaceAll(RunStamp, ".", "");
  StationFileName = dialer::StationFileNameFor(settings_.station, environment_.working_directory, RunStamp);
}

void TForm1::UseStationFile(const DayRecord& day) {
  if (day.station_file.empty()) {
    NameStationFile();
    return;
  }
  // The day's own hand-off always goes to the file its first start named.
  StationFileName = resume_.StationFileOf(day);
  RunStamp = platform::PathText(StationFileName.stem());
}

void TForm1::ExportAgain() {
  report_.kind = RunKind::kExport;
  report_.step = RunStep::kHandOff;
  const LockHeld lock(folder_lock_, environment_.working_directory, Activity(report_.step, ""));
  platform::Clock& clock = environment_.clock;
  if (environment_.output != nullptr) environment_.output->Started(clock.Now(), nullptr);
  report_.started = clock.Now();
  WeekDay = report_.started.week_day;
  // The hand-off follows the rules of today's week day, as a run's does.
  day_.Begin(settings_.campaign_name, platform::DateText(report_.started),
             KindOf(report_.started, settings_.calendar.listed), false, report_.started);
  try {
    const std::optional<DayRecord> recorded = day_file_.Read();
    if (recorded && FillCommitted(StateOf(*recorded)) && recorded->handed_over.empty()) {
      // The list of a day whose fill committed never reached the station: this is that day's
      // hand-off, under its file name and by its rules, recorded so that no start makes it again.
      earlier_.emplace(day_file_, settings_.station.max_left_out);
      earlier_->TakeUp(*recorded, settings_.campaign_name);
      working_on_ = &*earlier_;
      resume_.SettleBegunHandOff(*earlier_);
      RemoveLeftoversOf(earlier_->record());
      if (earlier_->record().handed_over.empty()) {
        Notice(fmt::format("the day {} committed its fill at {} and its hand-off was not made: this export is that "
                           "hand-off",
                           earlier_->record().date, earlier_->record().fill_committed));
        HandOver(*earlier_);
      }
      report_.exported = earlier_->record().hand_off;
      report_.exported_file = resume_.StationFileOf(earlier_->record());
    } else {
      NameStationFile();
      const dialer::ExportResult result = ExportToAFreeName(nullptr);
      report_.exported = HandOffFiguresOf(result);
      report_.exported_file = StationFileName;
      // A hand-off made on purpose besides the day's own is recorded as such.
      if (recorded && recorded->date == day_.record().date) {
        day_.TakeUp(*recorded, settings_.campaign_name);
        day_.Exported(clock.Now(), platform::PathText(StationFileName.filename()));
      }
    }
    report_.ended = clock.Now();
    FailWhereADayFailed();
  } catch (const std::exception& failure) {
    // The summary says first that the hand-off failed, as a run's does.
    report_.failure = failure.what();
    throw;
  }
}

void TForm1::CancelStatements() {
  SQLConnection1.Cancel();
  Database1.Cancel();
}

void TForm1::RequireWorkingFile(const char* file) const {
  const std::filesystem::path path = environment_.working_directory / file;
  std::error_code error;
  if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) return;
  std::string message = fmt::format("{}: File not found", platform::PathText(path));
  if (!environment_.how_to_run.empty()) {
    message += fmt::format(". {} is no working folder: it has no {}; {}",
                           platform::PathText(environment_.working_directory), file, environment_.how_to_run);
  }
  throw platform::Failure(message);
}

void TForm1::Warn(std::string_view text) {
  if (environment_.output != nullptr) environment_.output->Warning(text);
}

void TForm1::Notice(std::string_view text) {
  if (environment_.output != nullptr) environment_.output->Notice(text);
}

}  // namespace run
