// The steps of a working day as the day record sees them: each is recorded when done, so that a
// later start finishes a day that stopped partway and never makes its fill twice.

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "dialer/call_list_export.h"
#include "dialer/station_connection.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "run/day_decision.h"
#include "run/fill_transaction.h"
#include "run/unit1.h"

namespace run {

void TForm1::Step(std::string_view step) {
  if (environment_.between_steps) environment_.between_steps(step);
}

void TForm1::WriteDayRecord() { run::WriteDayRecord(day_record_file_, day_); }

std::int64_t TForm1::CountCallList() {
  SQLQuery1.SetText(dialer::kCallListCountText);
  SQLQuery1.Open();
  const std::int64_t count = SQLQuery1.FieldByName("cnt").AsInteger();
  SQLQuery1.Close();
  return count;
}

void TForm1::CheckStation(bool keep_connection) {
  {
    const platform::FailureScope scope(Database1.Context("cannot connect"));
    Database1.connection();
  }
  // An idle connection held through hours of waiting would be dropped by the server or a firewall.
  if (!keep_connection) Database1.Disconnect();
  const std::filesystem::path folder = dialer::StationFolderFor(settings_.station, environment_.working_directory);
  // A file of a name no station reads (not ending in ".txt"), created new and removed again.
  const platform::FailureScope scope({.file = platform::PathText(folder), .action = "the station folder takes no new file"});
  platform::TemporaryFile probe;
  probe.Create(folder / "dailyfill-probe", platform::TargetAccess::kReadableByAll);
}

void TForm1::CommitFill(FillTransaction& transaction) {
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

void TForm1::FinishCommittedDay(const std::filesystem::path& flag_file) {
  platform::Clock& clock = environment_.clock;
  ReportRecordedFill(day_);
  SQLConnection1.SetStatementTimeout(settings_.campaign.statement_timeout);
  // The reset on the 10th is written before the fill: written again, in case the run stopped before it.
  if (day_.decision.reset_flag) ReplaceFlag(flag_file, kFirstPassFlag);
  const auto fill_start = clock.Elapsed();
  if (day_.handed_over.empty()) {
    NameStationFile();
    ExportCallList();
    RecordHandOff();
    SQLQuery1.Close();
  }
  if (day_.decision.path == FillPath::kFirstPass && day_.switch_decided.empty()) Switch(flag_file);
  report_.fill_duration = clock.Elapsed() - fill_start;
}

void TForm1::RecordHandOff() {
  day_.handed_over = RecordTime(environment_.clock.Now());
  WriteDayRecord();
  Step("after the hand-off");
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
  run::WriteDayRecord(day_record_file_, record);
  Notice(fmt::format("the switch to the second pass that the run for {} decided at {} is finished: Flag.txt says "
                     "\"1\" and the 'L' completions are purged",
                     record.date, record.switch_decided));
}

}  // namespace run
