#include "run/unit1.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "campaign_db/campaign_connection.h"
#include "campaign_db/campaign_statements.h"
#include "dialer/inf_replacement.h"
#include "dialer/station_connection.h"
#include "platform/date_time_text.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/stop_signals.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/day_files.h"
#include "run/day_history.h"
#include "run/day_state.h"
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
      Query1("Query1", Database1, environment.verbose, {dialer::kEmptyInfText}) {
  report_.start_again = environment.start_again;
}

void TForm1::FormShow() {
  platform::Clock& clock = environment_.clock;
  const std::filesystem::path run_log = environment_.working_directory / kRunLogName;
  // The run is dated from its first reading of the clock, so that even a run that fails at once
  // names its day.
  report_.started = clock.Now();
  report_.date = platform::DateText(report_.started);
  report_.decision.day = KindOf(report_.started, settings_.calendar.listed);
  report_.again = environment_.again;
  report_.station_folder = dialer::StationFolderFor(settings_.station, environment_.working_directory);
  const auto start = [&] {
    if (environment_.output != nullptr) environment_.output->Started(report_.started);
  };
  try {
    // A folder without When.txt is no working folder: the run fails before leaving a lock file
    // in it, and its failure is recorded.
    platform::OpenForAppending(run_log);
  } catch (const std::exception& failure) {
    start();
    report_.failure = failure.what();
    throw;
  }
  // A second run in the same folder would interleave its log, flag and list with this one.
  const LockHeld lock(folder_lock_, environment_.working_directory, Activity(RunStep::kStart, report_.date));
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
    report_.decision.day = KindOf(now, settings_.calendar.listed);
    if (report_.decision.day.Runs()) {
      // The control mark looked for is the one of the day the run started, however long it waits.
      report_.date = platform::DateText(clock.Now());
    } else {
      report_.decision = DecideDay({report_.decision.day, now.day, "", 0});
      report_.date = platform::DateText(report_.started);
    }
    TheDay();

    Enter(RunStep::kEnd);
    ReviewWorkingDays();
    report_.ended = write_log_line();
    FailAboveMaxLeftOut();
  } catch (const std::exception& failure) {
    report_.failure = failure.what();
    report_.exit_status = ExitStatusOf(failure);
    if (!report_.working_days && !platform::RequestedStop()) ReviewWorkingDays();
    // The record keeps how the day's last run ended, for plan, check and the next start. While an
    // earlier day is left to finish, its record stays as it is: today's run has not begun its own.
    if (!day_.date.empty() && !earlier_) {
      day_.exit_status = ExitStatusOf(failure);
      day_.failed_at = PartName(report_.step);
      if (const std::optional<platform::StopRequest> stop = platform::RequestedStop()) {
        // The run's end begins here: the stop must not keep the record from saying so.
        platform::BeginProcessEnd();
        day_.failure = platform::StopMessage(*stop);
      } else {
        day_.failure = failure.what();
      }
      try {
        WriteDayRecord();
      } catch (const std::exception&) {
        // The run's own failure is the one to report.
      }
    }
    throw;
  }
}

void TForm1::Enter(RunStep step) {
  report_.step = step;
  if (folder_lock_) folder_lock_->SetActivity(Activity(step, report_.date));
}

void TForm1::TheDay() {
  const bool runs = report_.decision.day.Runs();
  const std::filesystem::path flag_file = environment_.working_directory / kFlagFileName;
  day_record_file_ = environment_.working_directory / kDayRecordName;
  // A FIFO in the record's place would hold the start where it reads it.
  platform::RequireRegularFileOrNone(day_record_file_);
  std::optional<DayRecord> recorded = ReadDayRecord(day_record_file_);
  on_disk_ = recorded;
  StartPlan plan = WhatAStartDoes(recorded, report_.date, runs, environment_.again);
  if (plan.action == StartAction::kRefuseAgain) {
    throw platform::Failure(fmt::format(
        "--again tops up a day that is done once more, and the run for {} is not done{}: start dailyfill without "
        "--again, which does the day or finishes it",
        report_.date, recorded && recorded->date == report_.date ? " (it stopped partway)" : " (no run for it yet)"));
  }
  const bool works = (runs && plan.action != StartAction::kNothing) || plan.finish_switch ||
                     plan.earlier != EarlierDayAction::kNone;
  if (!works) {
    // The day's work is done once, or there is none: like a weekend. The day's figures are its record's.
    if (recorded && recorded->date == report_.date && plan.action == StartAction::kNothing) {
      report_.day_done = RunReport::DoneDay{recorded->done, recorded->exit_status.value_or(0), recorded->failure};
      report_.decision = recorded->decision;
      report_.day = recorded;
    }
    return;
  }
  // The day's files and folder are looked at before it changes anything.
  CheckDayFiles(environment_.working_directory);
  CheckFolderTakesTheRecord(environment_.working_directory);
  // Runs that were killed leave their temporary files behind; a live run's are locked and stay.
  platform::RemoveLeftoverTemporaryFiles(environment_.working_directory);

  // A switch of the flag that a run decided is finished before anything else, whatever its day.
  if (plan.finish_switch) {
    FinishSwitch(*recorded, flag_file);
    report_.day = recorded;
    report_.switch_finished_for = recorded->date;
    if (plan.action == StartAction::kNothing) {
      // That switch was all the day still owed.
      report_.finished_day = true;
      ReportRecordedFill(*recorded);
      report_.flag_written = kSecondPassFlag;
      return;
    }
  }
  // The day of an earlier date that its record holds: finished, or missed.
  if (plan.earlier != EarlierDayAction::kNone && plan.earlier != EarlierDayAction::kMissed) day_ = *recorded;
  if (plan.earlier == EarlierDayAction::kResolveSentFill) {
    plan.earlier = !SentFillCommitted() ? EarlierDayAction::kMissed
                   : runs               ? EarlierDayAction::kFinishSwitch
                                        : EarlierDayAction::kFinish;
  }
  switch (plan.earlier) {
    case EarlierDayAction::kFinish:
      FinishEarlierDay(flag_file);
      break;
    case EarlierDayAction::kFinishSwitch:
      earlier_ = day_;
      break;
    case EarlierDayAction::kMissed:
      Warn(fmt::format("the day {} stopped before its fill committed ({}): it is missed, and its list is not filled "
                       "later",
                       recorded->date, recorded->failure.empty() ? "no failure recorded" : recorded->failure));
      missed_day_warned_ = recorded->date;
      break;
    default:
      break;
  }
  if (!runs) return;

  if (plan.continues_record) {
    day_ = *recorded;
    day_.exit_status.reset();
    day_.failed_at.clear();
    day_.failure.clear();
  } else {
    day_ = DayRecord{};
    day_.date = report_.date;
    day_.again = environment_.again;
    day_.started = RecordTime(report_.started);
  }
  day_.decision.day = report_.decision.day;
  report_.again = day_.again;
  WorkingDay(plan);
}

void TForm1::WorkingDay(const StartPlan& plan) {
  platform::Clock& clock = environment_.clock;
  const std::filesystem::path flag_file = environment_.working_directory / kFlagFileName;
  // What the station folder tells of a hand-off begun is read before the leftovers are removed.
  const HandOffState hand_off = plan.action == StartAction::kFinishDay ? LookAtHandOff() : HandOffState::kNotBegun;
  platform::RemoveLeftoverTemporaryFiles(dialer::StationFolderFor(settings_.station, environment_.working_directory));
  const bool fill_committed = plan.action == StartAction::kFinishDay ||
                              (plan.action == StartAction::kResolveSentFill && SentFillCommitted());
  // The station is checked now, not after hours of waiting; its connection is closed again while
  // the run waits.
  Enter(RunStep::kStationCheck);
  CheckStation(fill_committed);
  if (fill_committed) {
    report_.finished_day = true;
    Notice(fmt::format("finishing the day {}: its fill committed at {}, {}", day_.date, day_.fill_committed,
                       day_.handed_over.empty() ? "the hand-off follows" : "its hand-off was made"));
    FinishCommittedDay(flag_file, hand_off);
  } else {
    report_.tenth_off = TenthOffAhead(report_.started, settings_.calendar.listed);
    WaitForTheMark();
    ReachStationAfterTheWait();
    if (earlier_) FinishEarlierSwitch(flag_file);
    const std::string flag_value = PrepareFill(flag_file, day_.flag_read);
    const auto fill_start = clock.Elapsed();
    DailyFill(flag_value, flag_file);
    // The hand-off has a figure of its own.
    report_.fill_duration = clock.Elapsed() - fill_start - report_.export_duration;
  }
  Enter(RunStep::kEnd);
  MarkDone(day_);
  WriteDayRecord();
}

void TForm1::WaitForTheMark() {
  Enter(RunStep::kControlWait);
  WaitForControlMark({.count = SQLQuery1,
                      .database = SQLConnection1,
                      .clock = environment_.clock,
                      .poll_seconds = settings_.campaign.poll_seconds,
                      .limit = settings_.campaign.wait_limit,
                      .output = environment_.output,
                      .verbose = environment_.verbose,
                      .status = environment_.status,
                      .on_hung_wait = environment_.on_hung_wait},
                     report_.date, report_);
  day_.control_tries = report_.control_tries;
  day_.control_wait_ms = report_.control_wait.count();
  Step("after the control wait");
}

std::string TForm1::PrepareFill(const std::filesystem::path& flag_file,
                                const std::optional<std::string>& recorded_flag) {
  // The wait has the limit of its own; each statement of the fill has this one.
  SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
  Enter(RunStep::kFill);

  SQLQuery1.Close();
  Query1.ExecSQL();
  Query1.Close();

  UseStationFile();

  // On the 10th Flag.txt is reset before the fill: a start after that takes the value the day read.
  const std::string flag_value = recorded_flag ? *recorded_flag : platform::ReadFirstLine(flag_file);
  if (recorded_flag) {
    Notice(fmt::format("the run for {} before this one stopped before its fill committed: the day is done with "
                       "the flag value that run read, {}", day_.date, platform::VisibleText(*recorded_flag)));
  }
  day_.flag_read = flag_value;
  report_.flag_read = flag_value;
  WriteDayRecord();
  Step("after the flag is read");
  return flag_value;
}

void TForm1::ReviewWorkingDays() {
  try {
    const std::filesystem::path folder = environment_.working_directory;
    const std::optional<DayRecord> record = on_disk_ ? on_disk_ : ReadDayRecord(folder / kDayRecordName);
    const WorkingDays review = run::ReviewWorkingDays(ReadHistory(folder / kHistoryName), record,
                                                      settings_.calendar.listed, report_.started);
    WorkingDaysFigures figures;
    if (review.last_done) figures.last_done = platform::UniversalTimeOf(*review.last_done);
    platform::LocalTime due = review.next_due;
    const auto minutes = settings_.calendar.run_time.count();
    due.hour = static_cast<int>(minutes / 60);
    due.minute = static_cast<int>(minutes % 60);
    figures.next_due = platform::UniversalTimeOf(due);
    figures.missed = review.missed;
    // A working day is overdue once its run's wait could have ended: without a limit, a day after.
    figures.overdue_after = settings_.campaign.wait_limit.count() > 0 ? settings_.campaign.wait_limit
                                                                      : std::chrono::seconds(std::chrono::hours(24));
    for (const KindOfDay& day : figures.missed) {
      if (platform::DateText(day.date) == missed_day_warned_) continue;
      Warn(fmt::format("the working day {} {} went by without its run: its list was never filled",
                       platform::WeekDayName(day.date.week_day), platform::DateText(day.date)));
    }
    report_.working_days = std::move(figures);
  } catch (const std::exception& failure) {
    Warn(std::string("the working days before today are not reviewed: ") + failure.what());
  }
}

bool TForm1::LeftOutTooMany(std::int64_t rows_left_out) const { return rows_left_out > settings_.station.max_left_out; }

void TForm1::MarkDone(DayRecord& day) {
  day.done = RecordTime(environment_.clock.Now());
  // The day ends by its hand-off, whoever made it.
  const std::int64_t left_out = day.hand_off ? day.hand_off->rows_left_out : 0;
  day.exit_status = kRunSucceeded;
  day.failed_at.clear();
  day.failure.clear();
  if (LeftOutTooMany(left_out)) {
    day.exit_status = kRunFailed;
    day.failed_at = PartName(RunStep::kEnd);
    day.failure = LeftOutFailure(left_out);
    left_out_too_many_ = std::max(left_out_too_many_, left_out);
  }
}

std::string TForm1::LeftOutFailure(std::int64_t rows_left_out) const {
  return fmt::format("{} rows were left out of the hand-off to the station, more than max_left_out ({}) of [station] "
                     "allows",
                     rows_left_out, settings_.station.max_left_out);
}

void TForm1::FailAboveMaxLeftOut() const {
  // The good rows are with the station and the day is complete, but a list this damaged needs a
  // person to look at it: a day this start finished ends with exit 1, whoever made its hand-off.
  if (left_out_too_many_ > 0) throw platform::Failure(LeftOutFailure(left_out_too_many_));
  if (report_.kind == RunKind::kExport && LeftOutTooMany(report_.RowsLeftOut())) {
    throw platform::Failure(LeftOutFailure(report_.RowsLeftOut()));
  }
}

void TForm1::NameStationFile() {
  RunStamp = platform::DateTimeText(environment_.clock.Now(), environment_.time_settings);
  RunStamp = ReplaceAll(RunStamp, " ", "");
  RunStamp = ReplaceAll(RunStamp, ":", "");
  RunStamp = ReplaceAll(RunStamp, ".", "");
  report_.run_stamp = RunStamp;
  StationFileName = dialer::StationFileNameFor(settings_.station, environment_.working_directory, RunStamp);
  report_.station_file = StationFileName;
}

void TForm1::UseStationFile() {
  if (day_.station_file.empty()) {
    NameStationFile();
    day_.station_file = platform::PathText(StationFileName.filename());
    return;
  }
  // The day's own hand-off always goes to the file its first start named.
  StationFileName = dialer::StationFolderFor(settings_.station, environment_.working_directory) /
                    platform::PathFromUtf8(day_.station_file);
  RunStamp = platform::PathText(StationFileName.stem());
  report_.run_stamp = RunStamp;
  report_.station_file = StationFileName;
}

void TForm1::ExportAgain() {
  report_.kind = RunKind::kExport;
  report_.step = RunStep::kHandOff;
  const LockHeld lock(folder_lock_, environment_.working_directory, Activity(report_.step, ""));
  platform::Clock& clock = environment_.clock;
  if (environment_.output != nullptr) environment_.output->Started(clock.Now());
  report_.started = clock.Now();
  report_.date = platform::DateText(report_.started);
  WeekDay = report_.started.week_day;
  // The hand-off follows the rules of today's week day, as a run's does.
  report_.decision.day = KindOf(report_.started, settings_.calendar.listed);
  report_.station_folder = dialer::StationFolderFor(settings_.station, environment_.working_directory);
  day_record_file_ = environment_.working_directory / kDayRecordName;
  try {
    std::optional<DayRecord> recorded = ReadDayRecord(day_record_file_);
    on_disk_ = recorded;
    platform::RemoveLeftoverTemporaryFiles(dialer::StationFolderFor(settings_.station, environment_.working_directory));
    if (recorded && FillCommitted(*recorded) && recorded->handed_over.empty()) {
      // The list of a day whose fill committed never reached the station: this is that day's
      // hand-off, under its file name and by its rules, recorded so that no start makes it again.
      day_ = *recorded;
      Notice(fmt::format("the day {} committed its fill at {} and its hand-off was not made: this export is that "
                         "hand-off",
                         day_.date, day_.fill_committed));
      UseStationFile();
      HandOver();
    } else {
      day_.decision.day = report_.decision.day;
      NameStationFile();
      ExportCallList();
      // A hand-off made on purpose besides the day's own is recorded as such.
      if (recorded && recorded->date == report_.date) {
        day_ = *recorded;
        day_.exported = RecordTime(clock.Now());
        day_.exported_file = platform::PathText(StationFileName.filename());
        WriteDayRecord();
      }
    }
    report_.ended = clock.Now();
    FailAboveMaxLeftOut();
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

void TForm1::Warn(std::string_view text) {
  if (environment_.output != nullptr) environment_.output->Warning(text);
}

void TForm1::Notice(std::string_view text) {
  if (environment_.output != nullptr) environment_.output->Notice(text);
}

void TForm1::ExportCallList() {
  Enter(RunStep::kHandOff);
  const auto export_start = environment_.clock.Elapsed();
  const dialer::InfReplacement replacement = dialer::HowInfIsReplaced(Database1, settings_.station.transactions);
  if (!replacement.atomic) {
    Warn("Inf is not replaced atomically: " + replacement.why_not +
         "; the station may see a part of the list, and a failed hand-off leaves one");
  }
  // By the rules of the week day of the day whose list it is.
  const dialer::ExportResult result = dialer::ExportCallList({SQLQuery1, Database1, Query1, Inf, replacement.atomic},
                                                             day_.decision.day.rules.repeat, StationFileName);
  report_.export_duration = environment_.clock.Elapsed() - export_start;
  report_.export_passes = result.passes;
  report_.rows_handed_over = result.rows_handed_over;
  if (result.rows_handed_over > result.rows_sent) {
    Warn(fmt::format("Inf holds {} rows where {} were sent: its store cannot roll back, and the surplus stays",
                     result.rows_handed_over, result.rows_sent));
  }
  report_.list_count = result.row_count;
  report_.station_file_size = result.file_size;
  report_.left_out = result.rows_left_out;
  for (const dialer::LeftOutRow& row : report_.left_out) {
    Warn(fmt::format("user_id {} left out of the hand-off to the station: phone {} {}", row.user_id, row.phone,
                     row.reason));
  }
}

}  // namespace run
