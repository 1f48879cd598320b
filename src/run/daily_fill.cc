// The daily fill: tops the call list up by the day's decision, hands it to the station and moves
// the phase flag ("0": first pass over the previous list, "1": second pass with a daily quota).
// The statements go in the order of the job this one replaces; each stage is recorded in the day.

#include <chrono>
#include <cstdint>
#include <utility>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "db/transaction.h"
#include "dialer/inf_replacement.h"
#include "platform/path_text.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/day_decision.h"
#include "run/unit1.h"

namespace run {
namespace {

// Records the stages of a day's hand-off as the export reaches them.
class RecordedHandOff final : public dialer::HandOffProgress {
 public:
  RecordedHandOff(Day& day, platform::Clock& clock, std::function<void(std::string_view)> step)
      : day_(day), clock_(clock), step_(std::move(step)) {}
  void Begun() override { day_.HandOffBegun(clock_.Now()); }
  void Written(const dialer::ExportResult& pass) override {
    day_.HandOffWritten(HandOffFiguresOf(pass));
    step_("after the hand-off's figures are recorded");
  }
  void NotRenamed() override { day_.HandOffNotRenamed(); }

 private:
  Day& day_;
  platform::Clock& clock_;
  std::function<void(std::string_view)> step_;
};

}  // namespace

int TForm1::DayOfMonth() { return environment_.clock.Now().day; }

std::int64_t TForm1::CountRemaining() {
  SQLQuery2.Open();
  return SQLQuery2.FieldByName("cnt").AsInteger();
}

std::int64_t TForm1::CountCallList() {
  SQLQuery1.SetText(dialer::kCallListCountText);
  SQLQuery1.Open();
  const std::int64_t count = SQLQuery1.FieldByName("cnt").AsInteger();
  SQLQuery1.Close();
  return count;
}

void TForm1::ReplaceFlag(const std::string& value) {
  platform::ReplaceWithLine(environment_.working_directory / kFlagFileName, value);
  report_.flag_written = value;
}

void TForm1::Purge() {
  SQLQuery1.SetText(campaign_db::kPurgeText);
  SQLQuery1.ExecSQL();
  SQLQuery1.Close();
}

void TForm1::DailyFill(const std::string& flag_value) {
  const std::int64_t remaining = CountRemaining();
  DayDecision decision = DecideDay({day_.record().decision.day, DayOfMonth(), flag_value, remaining});
  day_.Decide(decision);

  if (decision.reset_flag) {
    ReplaceFlag(kFirstPassFlag);
    Step("after the reset of the flag");
  }
  if (decision.path == FillPath::kMonthStart) {
    SQLQuery2.Close();
    SetInsertLines(SQLQuery3, *decision.month_start);
    {
      db::Transaction transaction(SQLConnection1, "the fill");
      const std::int64_t list_before = CountCallList();
      Step("before the month-start insert");
      FillRows rows;
      rows.month_start = SQLQuery3.ExecSQL();
      Step("after the month-start insert");
      SQLQuery3.Close();
      CommitFill(transaction, list_before, rows);
    }
    HandOver(day_);
    return;
  }
  SQLQuery2.Close();

  if (decision.path == FillPath::kFirstPass) {
    SetInsertLines(SQLQuery4, *decision.previous_list);
    SetInsertLines(SQLQuery5, *decision.full_list);
    RunTopUpInserts();
    HandOver(day_);
    SQLQuery1.Close();
    DecideTheSwitch(day_);
  } else if (decision.path == FillPath::kSecondPass) {
    // The quota is taken from the day and R as they are now, read again.
    const int day_of_month = DayOfMonth();
    decision = WithSecondPassQuota(decision, day_of_month, CountRemaining());
    SQLQuery2.Close();
    day_.Decide(decision);
    SetInsertLines(SQLQuery5, *decision.full_list);
    SetInsertLines(SQLQuery4, *decision.previous_list);
    RunTopUpInserts();
    HandOver(day_);
  } else {
    // Neither pass: an operator may have paused the fill this way, or the file was damaged.
    Warn(fmt::format("Flag.txt holds {}, neither \"0\" nor \"1\": nothing added to the call list and nothing "
                     "handed over (Inf is left empty)",
                     platform::VisibleText(flag_value)));
    // Nothing is due to the station: the day is done once it ends.
    day_.NothingDue(environment_.clock.Now());
  }
}

void TForm1::RunTopUpInserts() {
  // The 'L' and 'S' rows of the day commit together or not at all.
  db::Transaction transaction(SQLConnection1, "the fill");
  const std::int64_t list_before = CountCallList();
  Step("before the 'L' insert");
  FillRows rows;
  rows.previous_list = SQLQuery4.ExecSQL();
  Step("after the 'L' insert");
  rows.full_list = SQLQuery5.ExecSQL();
  Step("after the 'S' insert");
  SQLQuery4.Close();
  SQLQuery5.Close();
  CommitFill(transaction, list_before, rows);
}

void TForm1::HandOver(Day& day) {
  UseStationFile(day.record());
  try {
    ExportToAFreeName(&day);
  } catch (const std::exception&) {
    // Inf commits before the file is renamed into the folder: where the file is there, the station
    // got the list, and the next start records the hand-off as made.
    std::error_code error;
    report_.reached_station = day.State() == DayState::kHandOffWritten &&
                              std::filesystem::is_regular_file(StationFileName, error) &&
                              !platform::HasTemporaryFileFor(StationFileName);
    throw;
  }
  Step("after the hand-off is written");
  day.HandedOver(environment_.clock.Now());
  Step("after the hand-off");
}

void TForm1::DecideTheSwitch(Day& day) {
  platform::Clock& clock = environment_.clock;
  Enter(RunStep::kSwitch);
  const DayDecision decision = DecideSwitch(day.record().decision, CountRemaining());
  day.Decide(decision);
  if (!decision.switches) return;
  // Every user of the previous list is completed: the second pass starts with the next run.
  SQLQuery2.Close();
  day.SwitchDecided(decision, clock.Now());
  ReplaceFlag(decision.flag_after);
  Step("after the flag is written");
  Purge();
  Step("after the purge");
  day.SwitchFinished(clock.Now());
}

dialer::ExportResult TForm1::ExportToAFreeName(Day* day) {
  // Another run's file of the name (runs in the same second sharing the station folder) stays:
  // the list goes under a name of the next second.
  for (int taken = 0;; ++taken) {
    try {
      return ExportCallList(day);
    } catch (const dialer::StationFileTaken&) {
      if (taken == 2) throw;
      const std::filesystem::path was = StationFileName;
      environment_.clock.Sleep(std::chrono::seconds(1));
      NameStationFile();
      Warn(fmt::format("{} is another run's file of the same name: the list goes to {}", platform::PathText(was),
                       platform::PathText(StationFileName.filename())));
      if (day != nullptr) day->StationFileRenamed(platform::PathText(StationFileName.filename()));
    }
  }
}

dialer::ExportResult TForm1::ExportCallList(Day* day) {
  Enter(RunStep::kHandOff);
  const auto export_start = environment_.clock.Elapsed();
  const dialer::InfReplacement replacement = dialer::HowInfIsReplaced(Database1, settings_.station.transactions);
  if (!replacement.atomic) {
    Warn("Inf is not replaced atomically: " + replacement.why_not +
         "; the station may see a part of the list, and a failed hand-off leaves one");
  }
  std::optional<RecordedHandOff> recorded;
  if (day != nullptr) recorded.emplace(*day, environment_.clock, [this](std::string_view step) { Step(step); });
  // By the rules of the week day of the day whose list it is.
  const KindOfDay& kind = day != nullptr ? day->record().decision.day : day_.record().decision.day;
  // The day's own file may be in the folder from an earlier pass; an export's file is new.
  const bool file_may_be_there = day != nullptr && day->record().station_file_written;
  const dialer::ExportResult result =
      dialer::ExportCallList({SQLQuery1, Database1, Query1, Inf, replacement.atomic, file_may_be_there},
                             kind.rules.repeat, StationFileName, recorded ? &*recorded : nullptr);
  report_.took.hand_off = environment_.clock.Elapsed() - export_start;
  if (result.rows_handed_over > result.rows_sent) {
    Warn(fmt::format("Inf holds {} rows where {} were sent: its store cannot roll back, and the surplus stays",
                     result.rows_handed_over, result.rows_sent));
  }
  for (const dialer::LeftOutRow& row : result.rows_left_out) {
    Warn(fmt::format("user_id {} left out of the hand-off to the station: phone {} {}", row.user_id, row.phone,
                     row.reason));
  }
  return result;
}

}  // namespace run
