#include "run/unit1.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "campaign_db/campaign_connection.h"
#include "campaign_db/campaign_statements.h"
#include "dialer/inf_replacement.h"
#include "db/connection_loss.h"
#include "dialer/station_connection.h"
#include "platform/date_time_text.h"
#include "platform/duration_text.h"
#include "platform/failure.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "run/fill_rules.h"
#include "run/month_start.h"
#include "run/replace_all.h"

namespace run {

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
  // A second run in the same folder would interleave its log, flag and list with this one.
  platform::FolderLock lock(environment_.working_directory);
  folder_lock_ = &lock;
  platform::Clock& clock = environment_.clock;
  if (environment_.output != nullptr) environment_.output->Started(clock.Now());

  const std::filesystem::path run_log = environment_.working_directory / kRunLogName;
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
    // Runs that were killed leave their temporary files behind; a live run's are locked and stay.
    platform::RemoveLeftoverTemporaryFiles(environment_.working_directory);
    platform::RemoveLeftoverTemporaryFiles(dialer::StationFolderFor(settings_.station, environment_.working_directory));

    // The control mark looked for is the one of the day the run started, however long it waits.
    report_.date = platform::DateText(clock.Now());
    report_.weekend_tenth = WeekendTenthAhead(report_.started);
    folder_lock_->SetActivity("waiting for the control mark of " + report_.date);
    WaitForControlMark(report_.date);
    // The wait has the limit of its own; each statement of the fill has this one.
    SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
    folder_lock_->SetActivity("filling");

    SQLQuery1.Close();
    Query1.ExecSQL();
    Query1.Close();

    NameStationFile();

    const std::filesystem::path flag_file = environment_.working_directory / kFlagFileName;
    const std::string flag_value = platform::ReadFirstLine(flag_file);
    report_.flag_read = flag_value;

    const auto fill_start = clock.Elapsed();
    DailyFill(flag_value, flag_file);
    report_.fill_duration = clock.Elapsed() - fill_start;
  }

  report_.ended = write_log_line();
  FailAboveMaxLeftOut();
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
  platform::FolderLock lock(environment_.working_directory, "exporting");
  folder_lock_ = &lock;
  platform::Clock& clock = environment_.clock;
  if (environment_.output != nullptr) environment_.output->Started(clock.Now());
  report_.started = clock.Now();
  report_.date = platform::DateText(report_.started);
  WeekDay = report_.started.week_day;
  report_.week_day = WeekDay;
  report_.path = FillPath::kExportOnly;
  platform::RemoveLeftoverTemporaryFiles(dialer::StationFolderFor(settings_.station, environment_.working_directory));
  NameStationFile();
  ExportCallList();
  report_.ended = clock.Now();
  FailAboveMaxLeftOut();
}

void TForm1::Warn(std::string_view text) {
  if (environment_.output != nullptr) environment_.output->Warning(text);
}

void TForm1::Notice(std::string_view text) {
  if (environment_.output != nullptr) environment_.output->Notice(text);
}

void TForm1::WaitForControlMark(const std::string& date_text) {
  platform::Clock& clock = environment_.clock;
  const auto pause = std::chrono::seconds(settings_.campaign.poll_seconds);
  const std::chrono::milliseconds limit = settings_.campaign.wait_limit;
  const bool limited = limit.count() > 0;
  const auto wait_start = clock.Elapsed();
  std::atomic<int> tries{0};
  std::optional<WaitWatchdog> watchdog;
  if (limited && environment_.on_hung_wait) watchdog.emplace(settings_.campaign.wait_limit, date_text, tries, environment_.on_hung_wait);
  WaitProgress progress(date_text, environment_.verbose, environment_.status);
  int lost_tries = 0;  // tries since the campaign database was lost; 0 while it answers
  std::string lost_because;  // the failure of the last try while it is lost

  SQLQuery1.SetText(campaign_db::ControlCountText(date_text));
  while (true) {
    bool marked = false;
    try {
      SQLQuery1.Open();
      marked = SQLQuery1.FieldByName("cnt").AsInteger() != 0;
      if (lost_tries > 0) {
        progress.ClearStatus();
        Notice(fmt::format("the control wait reaches {} again, after {} {}", SQLConnection1.Describe(), lost_tries,
                           lost_tries == 1 ? "try" : "tries"));
      }
      lost_tries = 0;
      lost_because.clear();
    } catch (const platform::Failure& failure) {
      // A server down for maintenance or restarting must not cost the day; a refused login or
      // an unknown driver is a misconfiguration that waiting does not mend.
      if (SQLConnection1.ConnectionLossOf(failure) == db::ConnectionLoss::kNone) throw;
      SQLQuery1.Close();
      SQLConnection1.Disconnect();
      if (lost_tries == 0) {
        progress.ClearStatus();
        Warn(fmt::format("the control wait lost the campaign database, trying again every {}{}: {}",
                           platform::DurationText(pause), limited ? " until the wait limit" : "", failure.what()));
      }
      ++lost_tries;
      lost_because = failure.what();
    }
    report_.control_tries = ++tries;
    // The statement once; then a progress line now and then, not a line per try.
    SQLQuery1.SetVerbose(nullptr);
    report_.control_wait = clock.Elapsed() - wait_start;
    if (marked) break;
    SQLQuery1.Close();
    if (limited && report_.control_wait >= limit) {
      throw ControlMarkMissing(date_text, report_.control_wait, tries, settings_.campaign.wait_limit, lost_because);
    }
    progress.Tried(report_.control_wait, tries);
    // Asking back to back would load the production database for as long as the wait lasts.
    const auto sleep = limited ? std::min<std::chrono::milliseconds>(pause, limit - report_.control_wait) : pause;
    if (sleep.count() > 0) clock.Sleep(sleep);
  }
  SQLQuery1.SetVerbose(environment_.verbose);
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
