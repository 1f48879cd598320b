// The steps of a working day as the day record sees them: each is recorded when done, so that a
// later start finishes a day that stopped partway and never makes its fill twice.

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "dialer/call_list_export.h"
#include "dialer/station_connection.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/day_decision.h"
#include "run/day_history.h"
#include "run/unit1.h"

namespace run {

void TForm1::Step(std::string_view step) {
  if (environment_.between_steps) environment_.between_steps(step);
}

void TForm1::WriteDayRecord() {
  Record(day_);
  report_.day = day_;
}

void TForm1::Record(const DayRecord& record) {
  // A record of another day (or another top-up of the day) replaces the one the file holds: that
  // one's final state goes to the history first.
  if (on_disk_ && (on_disk_->date != record.date || on_disk_->started != record.started)) {
    try {
      AddToHistory(environment_.working_directory / kHistoryName, *on_disk_);
    } catch (const std::exception& failure) {
      Warn(std::string("the day ") + on_disk_->date + " is not added to the history of days: " + failure.what());
    }
  }
  run::WriteDayRecord(day_record_file_, record);
  on_disk_ = record;
}

std::int64_t TForm1::CountCallList() {
  SQLQuery1.SetText(dialer::kCallListCountText);
  SQLQuery1.Open();
  const std::int64_t count = SQLQuery1.FieldByName("cnt").AsInteger();
  SQLQuery1.Close();
  return count;
}

void TForm1::CheckStation(bool keep_connection) {
  try {
    const platform::FailureScope scope(Database1.Context("cannot connect"));
    Database1.connection();
  } catch (const platform::Failure& failure) {
    // A station down for a while (its nightly backup, say) is no reason to lose the day: a refused
    // login, an unknown driver or DSN still fail at once.
    if (keep_connection || Database1.ConnectionLossOf(failure) == db::ConnectionLoss::kNone) throw;
    Warn(fmt::format("the station database cannot be reached now; it is tried again after the control mark: {}",
                     failure.what()));
    station_unreachable_ = true;
  }
  // An idle connection held through hours of waiting would be dropped by the server or a firewall.
  if (!keep_connection) Database1.Disconnect();
  const std::filesystem::path folder = dialer::StationFolderFor(settings_.station, environment_.working_directory);
  // A file of a name no station reads (not ending in ".txt"), created new and removed again.
  const platform::FailureScope scope({.file = platform::PathText(folder), .action = "the station folder takes no new file"});
  platform::ProbeNewFile(folder / "dailyfill-probe", platform::TargetAccess::kReadableByAll);
}

void TForm1::CommitFill(db::Transaction& transaction) {
  platform::Clock& clock = environment_.clock;
  day_.rows_added = report_.rows_added;
  // Recorded before the commit: a start after a kill in between compares the call list with it.
  day_.fill_sent = RecordTime(clock.Now());
  WriteDayRecord();
  Step("before the commit");
  transaction.Commit();
  Step("after the commit");
  day_.fill_committed = RecordTime(clock.Now());
  WriteDayRecord();
  Step("after the commit is recorded");
}

bool TForm1::SentFillCommitted() {
  const std::int64_t count = CountCallList();
  const FillRows& rows = day_.rows_added;
  std::optional<std::int64_t> added = 0;
  for (const auto& inserted : {rows.month_start, rows.previous_list, rows.full_list}) {
    if (!inserted) continue;
    *added += *inserted;
  }
  const bool rows_known = day_.decision.path == FillPath::kMonthStart ? rows.month_start.has_value()
                                                                         : rows.previous_list && rows.full_list;
  if (!rows_known) added.reset();
  const std::int64_t before = day_.list_before.value_or(-1);
  if (added && count == before + *added) {
    day_.fill_committed = day_.fill_sent;
    Notice(fmt::format("the fill of {} sent its commit at {} and the run stopped before recording it: the call list "
                       "holds its {} rows, so it committed",
                       day_.date, day_.fill_sent, *added));
    WriteDayRecord();
    return true;
  }
  if (count == before) {
    Notice(fmt::format("the fill of {} sent its commit at {} and the run stopped before recording it: the call list "
                       "holds {} rows as before the fill, so it did not commit and is made again",
                       day_.date, day_.fill_sent, count));
    day_.fill_sent.clear();
    day_.list_before.reset();
    day_.rows_added = {};
    return false;
  }
  throw platform::Failure(fmt::format(
      "the run for {} sent its fill's commit at {} and stopped before recording whether it committed, and the call "
      "list tells neither: lst_obz_cur_mnt holds {} rows, {} before the fill and {} had it committed. Look at the "
      "rows of lst_obz_cur_mnt with date_cr on {}: if the day's rows are there, put the line \"fill_committed = {}\" "
      "into {}; if they are not, remove its line fill_sent; then start dailyfill again: it finishes the day",
      day_.date, day_.fill_sent, count, before, added ? fmt::format("{}", before + *added) : std::string("unknown"),
      day_.date, day_.fill_sent, platform::PathText(day_record_file_)));
}

void TForm1::ReportRecordedFill(const DayRecord& record) {
  // The summary and the metrics show the day's fill as its committed run made it.
  report_.decision = record.decision;
  report_.flag_read = record.flag_read;
  report_.rows_added = record.rows_added;
  report_.control_tries = record.control_tries;
  report_.control_wait = std::chrono::milliseconds(record.control_wait_ms);
}

void TForm1::ReachStationAfterTheWait() {
  if (!station_unreachable_) return;
  platform::Clock& clock = environment_.clock;
  Enter(RunStep::kStationCheck);
  const auto start = clock.Elapsed();
  // Back-to-back logins would only hammer a server that is down: a second at least between two.
  const std::chrono::seconds pause{std::max(settings_.campaign.poll_seconds, 1)};
  const std::chrono::seconds limit = settings_.campaign.wait_limit;
  for (int tries = 1;; ++tries) {
    try {
      const platform::FailureScope scope(Database1.Context("cannot connect"));
      Database1.connection();
      Notice(fmt::format("the station database answers again ({} {} after the control mark)", tries,
                         tries == 1 ? "try" : "tries"));
      station_unreachable_ = false;
      return;
    } catch (const platform::Failure& failure) {
      if (Database1.ConnectionLossOf(failure) == db::ConnectionLoss::kNone) throw;
      // The wait's limit counts the whole wait, this one included.
      if (limit.count() > 0 && report_.control_wait + (clock.Elapsed() - start) + pause > limit) throw;
      Database1.Disconnect();
      clock.Sleep(pause);
    }
  }
}

TForm1::HandOffState TForm1::LookAtHandOff() {
  if (day_.handing_over.empty() || !day_.handed_over.empty()) return HandOffState::kNotBegun;
  const std::filesystem::path file = dialer::StationFolderFor(settings_.station, environment_.working_directory) /
                                     platform::PathFromUtf8(day_.station_file);
  // The file is written under a temporary name, then renamed: while that name is there, the
  // station never saw this hand-off's file.
  if (platform::HasTemporaryFileFor(file)) return HandOffState::kNeverReached;
  std::error_code error;
  if (std::filesystem::is_regular_file(file, error)) return HandOffState::kReachedFolder;
  return HandOffState::kUnknown;
}

void TForm1::FinishCommittedDay(const std::filesystem::path& flag_file, HandOffState hand_off) {
  platform::Clock& clock = environment_.clock;
  ReportRecordedFill(day_);
  SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
  // The reset on the 10th is written before the fill: written again, in case the run stopped before it.
  if (day_.decision.reset_flag) ReplaceFlag(flag_file, kFirstPassFlag);
  const auto fill_start = clock.Elapsed();
  if (day_.handed_over.empty()) {
    UseStationFile();
    if (hand_off == HandOffState::kUnknown) {
      throw platform::Failure(fmt::format(
          "the hand-off of {} began at {} and the run stopped before recording its end, and the station folder tells "
          "neither way: {} is not there, nor a temporary file of it. The station may have taken the file (stations "
          "often move or delete a file once read), or the hand-off never wrote it. Ask the station whether it got the "
          "list of {}: if it did, put the line \"handed_over = {}\" into {}; if it did not, remove its line "
          "handing_over; then start dailyfill again: it finishes the day",
          day_.date, day_.handing_over, platform::PathText(StationFileName), day_.date, day_.handing_over,
          platform::PathText(day_record_file_)));
    }
    if (hand_off == HandOffState::kReachedFolder) {
      Notice(fmt::format("the hand-off of {} wrote {} before the run stopped: it is recorded as made, not made again",
                         day_.date, platform::PathText(StationFileName)));
      day_.handed_over = day_.handing_over;
      WriteDayRecord();
    } else {
      HandOver();
      SQLQuery1.Close();
    }
  }
  if (day_.decision.path == FillPath::kFirstPass && day_.switch_decided.empty()) Switch(flag_file);
  report_.fill_duration = clock.Elapsed() - fill_start;
}

void TForm1::HandOver() {
  platform::Clock& clock = environment_.clock;
  // Recorded before anything reaches the station: a later start then looks at the station folder
  // before it makes the hand-off again.
  day_.handing_over = RecordTime(clock.Now());
  WriteDayRecord();
  try {
    ExportCallList();
  } catch (const std::exception&) {
    // A hand-off that failed before its file reached the folder (its temporary file is removed as
    // it fails) left the station nothing: the record says it never began, so that the next
    // start makes it without asking anybody. A file that did reach the folder stays recorded as
    // begun, for the next start to find.
    std::error_code error;
    if (std::filesystem::is_regular_file(StationFileName, error)) {
      // Inf commits before the file is renamed into the folder: the station got the list.
      report_.reached_station = true;
      report_.station_file_size = std::filesystem::file_size(StationFileName, error);
    } else {
      day_.handing_over.clear();
    }
    throw;
  }
  Step("after the hand-off is written");
  day_.handed_over = RecordTime(clock.Now());
  day_.hand_off = HandOffFigures{report_.rows_handed_over, report_.list_count, report_.station_file_size,
                                 report_.export_passes, report_.RowsLeftOut()};
  WriteDayRecord();
  Step("after the hand-off");
}

void TForm1::FinishEarlierDay(const std::filesystem::path& flag_file) {
  // What the station folder tells of a hand-off begun is read before the leftovers are removed.
  const HandOffState hand_off = LookAtHandOff();
  platform::RemoveLeftoverTemporaryFiles(dialer::StationFolderFor(settings_.station, environment_.working_directory));
  Notice(fmt::format("finishing the day {}: its fill committed at {}; {}", day_.date, day_.fill_committed,
                     day_.handed_over.empty() ? "its list goes to the station under its own file name"
                                              : "its hand-off was made"));
  Enter(RunStep::kStationCheck);
  CheckStation(true);
  const DayDecision today = report_.decision;
  FinishCommittedDay(flag_file, hand_off);
  MarkDone(day_);
  WriteDayRecord();
  // The start reports its own day, and the earlier day it finished beside it.
  report_.earlier_day = day_;
  report_.decision = today;
}

void TForm1::FinishEarlierSwitch(const std::filesystem::path& flag_file) {
  DayRecord& earlier = *earlier_;
  Enter(RunStep::kSwitch);
  SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
  if (earlier.decision.path == FillPath::kFirstPass && earlier.switch_decided.empty()) {
    earlier.decision = DecideSwitch(earlier.decision, CountRemaining());
    SQLQuery2.Close();
    if (earlier.decision.switches) {
      earlier.switch_decided = RecordTime(environment_.clock.Now());
      Record(earlier);
      ReplaceFlag(flag_file, kSecondPassFlag);
      Purge();
      earlier.switch_finished = RecordTime(environment_.clock.Now());
    }
  }
  // Its list reaches the station with today's, which the fill is about to top up.
  MarkDone(earlier);
  Record(earlier);
  Notice(fmt::format("the day {} is finished: its fill committed at {}{}; today's hand-off carries its list", earlier.date,
                     earlier.fill_committed,
                     earlier.decision.switches ? ", and the previous list it completed switches the flag to \"1\"" : ""));
  report_.earlier_day = earlier;
  earlier_.reset();
}

void TForm1::Switch(const std::filesystem::path& flag_file) {
  platform::Clock& clock = environment_.clock;
  Enter(RunStep::kSwitch);
  DayDecision& decision = report_.decision;
  decision = DecideSwitch(decision, CountRemaining());
  day_.decision = decision;
  if (!decision.switches) return;
  // Every user of the previous list is completed: the second pass starts with the next run.
  SQLQuery2.Close();
  day_.switch_decided = RecordTime(clock.Now());
  WriteDayRecord();
  ReplaceFlag(flag_file, decision.flag_after);
  Step("after the flag is written");
  Purge();
  Step("after the purge");
  day_.switch_finished = RecordTime(clock.Now());
  WriteDayRecord();
}

void TForm1::Purge() {
  SQLQuery1.SetText(campaign_db::kPurgeText);
  SQLQuery1.ExecSQL();
  SQLQuery1.Close();
}

void TForm1::FinishSwitch(DayRecord& record, const std::filesystem::path& flag_file) {
  platform::Clock& clock = environment_.clock;
  Enter(RunStep::kSwitch);
  SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
  platform::ReplaceWithLine(flag_file, kSecondPassFlag);
  Purge();
  record.switch_finished = RecordTime(clock.Now());
  // The day's hand-off came before its switch: with the switch finished, the day is done.
  if (!record.handed_over.empty() && record.done.empty()) {
    record.done = record.switch_finished;
    record.exit_status = 0;
    record.failure.clear();
  }
  Record(record);
  Notice(fmt::format("the switch to the second pass that the run for {} decided at {} is finished: Flag.txt says "
                     "\"1\" and the 'L' completions are purged",
                     record.date, record.switch_decided));
}

}  // namespace run
