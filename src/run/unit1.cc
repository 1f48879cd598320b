#include "run/unit1.h"

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "campaign_db/campaign_connection.h"
#include "campaign_db/campaign_statements.h"
#include "dialer/inf_replacement.h"
#include "dialer/station_connection.h"
#include "platform/date_time_text.h"
#include "platform/failure.h"
#include "platform/stop_signals.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/day_files.h"
#include "run/exit_status.h"
#include "run/fill_rules.h"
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
      Query1("Query1", Database1, environment.verbose, {dialer::kEmptyInfText}) {}

void TForm1::FormShow() {
  platform::Clock& clock = environment_.clock;
  const std::filesystem::path run_log = environment_.working_directory / kRunLogName;
  // The run is dated from its first reading of the clock, so that even a run that fails at once
  // names its day.
  report_.started = clock.Now();
  report_.date = platform::DateText(report_.started);
  report_.week_day = report_.started.week_day;
  report_.again = environment_.again;
  const auto start = [&] {
    if (environment_.output != nullptr) environment_.output->Started(report_.started);
  };
  try {
    // A folder without When.txt is no working folder: the run fails before leaving a lock file
    // in it, and its failure is recorded.
    platform::OpenForAppending(run_log);
  } catch (const std::exception& failure) {
    start();
    report_.failed_at = doing_;
    report_.failure = failure.what();
    throw;
  }
  // A second run in the same folder would interleave its log, flag and list with this one.
  const LockHeld lock(folder_lock_, environment_.working_directory, "starting");
  start();
  try {
    // The moment of the line written.
    const auto write_log_line = [&] {
      const platform::LocalTime date = clock.Now();
      platform::AppendLine(run_log, platform::LogLine(date, clock.Now()));
      return date;
    };
    report_.started = write_log_line();

    WeekDay = clock.Now().week_day;
    report_.week_day = WeekDay;
    if (IsWeekend(WeekDay)) {
      report_.date = platform::DateText(report_.started);
      report_.path = FillPath::kWeekend;
    } else {
      WorkingDay();
    }

    report_.ended = write_log_line();
    FailAboveMaxLeftOut();
  } catch (const std::exception& failure) {
    report_.failed_at = doing_;
    report_.failure = failure.what();
    // The record keeps how the day's last run ended, for plan, check and the next start.
    if (!day_.date.empty()) {
      const std::optional<platform::StopRequest> stop = platform::RequestedStop();
      if (stop) {
        // The run's end begins here: the stop must not keep the record from saying so.
        platform::BeginProcessEnd();
        day_.exit_status = kStoppedBySignal + stop->signal_number;
        day_.failure = platform::StopMessage(*stop);
      } else {
        day_.exit_status =
            dynamic_cast<const ControlMarkMissing*>(&failure) != nullptr ? kControlMarkMissing : kRunFailed;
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

void TForm1::WorkingDay() {
  platform::Clock& clock = environment_.clock;
  // Runs that were killed leave their temporary files behind; a live run's are locked and stay.
  platform::RemoveLeftoverTemporaryFiles(environment_.working_directory);

  // The control mark looked for is the one of the day the run started, however long it waits.
  report_.date = platform::DateText(clock.Now());
  const std::filesystem::path flag_file = environment_.working_directory / kFlagFileName;
  day_record_file_ = environment_.working_directory / kDayRecordName;
  CheckDayFiles(environment_.working_directory);
  std::optional<DayRecord> recorded = ReadDayRecord(day_record_file_);

  const bool today = recorded && recorded->date == report_.date;
  // A switch of the flag that a run decided is finished before anything else, whatever its day.
  if (recorded && recorded->SwitchPending()) {
    FinishSwitch(*recorded, flag_file);
    if (today && recorded->Done()) {
      // That switch was all the day still owed.
      report_.finished_day = true;
      ReportRecordedFill(*recorded);
      report_.flag_written = kSecondPassFlag;
      return;
    }
  }
  if (today && recorded->Done() && !environment_.again) {
    // Like a weekend: the day's work is done once.
    report_.path = recorded->path;
    report_.day_done = RunReport::DoneDay{recorded->done, recorded->exit_status.value_or(0), recorded->failure};
    return;
  }
  if (environment_.again && !(today && recorded->Done())) {
    throw platform::Failure(fmt::format(
        "--again tops up a day that is done once more, and the run for {} is not done{}: start dailyfill without "
        "--again, which does the day or finishes it",
        report_.date, today ? " (it stopped partway)" : " (no run for it yet)"));
  }
  if (today && !recorded->Done()) {
    day_ = *recorded;
    day_.exit_status.reset();
    day_.failure.clear();
  } else {
    day_ = DayRecord{};
    day_.date = report_.date;
    day_.again = environment_.again;
    day_.started = RecordTime(report_.started);
  }
  report_.again = day_.again;

  platform::RemoveLeftoverTemporaryFiles(dialer::StationFolderFor(settings_.station, environment_.working_directory));
  const bool fill_committed = !day_.fill_committed.empty() || (!day_.fill_sent.empty() && SentFillCommitted());
  // The station is checked now, not after hours of waiting; its connection is closed again while
  // the run waits.
  Doing("the station check");
  CheckStation(fill_committed);
  if (fill_committed) {
    report_.finished_day = true;
    Notice(fmt::format("finishing the day {}: its fill committed at {}, {}", day_.date, day_.fill_committed,
                       day_.handed_over.empty() ? "the hand-off follows" : "its hand-off was made"));
    FinishCommittedDay(flag_file);
  } else {
    report_.weekend_tenth = WeekendTenthAhead(report_.started);
    Doing("the control wait");
    folder_lock_->SetActivity("waiting for the control mark of " + report_.date);
    WaitForControlMark({.count = SQLQuery1,
                        .database = SQLConnection1,
                        .clock = clock,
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
    // The wait has the limit of its own; each statement of the fill has this one.
    SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
    folder_lock_->SetActivity("filling");
    Doing("the fill");

    SQLQuery1.Close();
    Query1.ExecSQL();
    Query1.Close();

    NameStationFile();

    // On the 10th Flag.txt is reset before the fill: a start after that takes the value the day read.
    const std::string flag_value = day_.flag_read ? *day_.flag_read : platform::ReadFirstLine(flag_file);
    if (day_.flag_read) {
      Notice(fmt::format("the run for {} before this one stopped before its fill committed: the day is done with "
                         "the flag value that run read, {}", day_.date, platform::VisibleText(*day_.flag_read)));
    }
    day_.flag_read = flag_value;
    report_.flag_read = flag_value;
    WriteDayRecord();
    Step("after the flag is read");

    const auto fill_start = clock.Elapsed();
    DailyFill(flag_value, flag_file);
    // The hand-off has a figure of its own.
    report_.fill_duration = clock.Elapsed() - fill_start - report_.export_duration;
  }
  Doing("the end of the run");
  day_.done = RecordTime(clock.Now());
  day_.exit_status = report_.RowsLeftOut() > settings_.station.max_left_out ? kRunFailed : kRunSucceeded;
  WriteDayRecord();
}

void TForm1::FailAboveMaxLeftOut() const {
  // The good rows are with the station and the run is complete, but a list this damaged needs
  // a person to look at it.
  if (report_.RowsLeftOut() > settings_.station.max_left_out) {
    throw platform::Failure(fmt::format(
        "{} rows were left out of the hand-off to the station, more than max_left_out ({}) of [station] allows",
        report_.RowsLeftOut(), settings_.station.max_left_out));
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

void TForm1::ExportAgain() {
  const LockHeld lock(folder_lock_, environment_.working_directory, "exporting");
  platform::Clock& clock = environment_.clock;
  if (environment_.output != nullptr) environment_.output->Started(clock.Now());
  report_.started = clock.Now();
  report_.date = platform::DateText(report_.started);
  WeekDay = report_.started.week_day;
  report_.week_day = WeekDay;
  report_.kind = RunKind::kExport;
  Doing("the hand-off");
  try {
    platform::RemoveLeftoverTemporaryFiles(dialer::StationFolderFor(settings_.station, environment_.working_directory));
    NameStationFile();
    ExportCallList();
    report_.ended = clock.Now();
    FailAboveMaxLeftOut();
  } catch (const std::exception& failure) {
    // The summary says first that the hand-off failed, as a run's does.
    report_.failed_at = doing_;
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
  folder_lock_->SetActivity("exporting");
  const auto export_start = environment_.clock.Elapsed();
  const dialer::InfReplacement replacement = dialer::HowInfIsReplaced(Database1, settings_.station.transactions);
  if (!replacement.atomic) {
    Warn("Inf is not replaced atomically: " + replacement.why_not +
         "; the station may see a part of the list, and a failed hand-off leaves one");
  }
  const dialer::ExportResult result = dialer::ExportCallList({SQLQuery1, Database1, Query1, Inf, replacement.atomic},
                                                             WeekDay, StationFileName);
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
  folder_lock_->SetActivity("filling");
}

}  // namespace run
