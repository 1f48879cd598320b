// The daily fill: tops the call list up by the day's decision, hands it to the station and moves
// the phase flag ("0": first pass over the previous list, "1": second pass with a daily quota).

#include <cstdint>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/day_decision.h"
#include "db/transaction.h"
#include "run/unit1.h"

namespace run {

int TForm1::DayOfMonth() { return environment_.clock.Now().day; }

std::int64_t TForm1::CountRemaining() {
  SQLQuery2.Open();
  return SQLQuery2.FieldByName("cnt").AsInteger();
}

void TForm1::ReplaceFlag(const std::filesystem::path& flag_file, const std::string& value) {
  platform::ReplaceWithLine(flag_file, value);
  report_.flag_written = value;
}

void TForm1::DailyFill(const std::string& flag_value, const std::filesystem::path& flag_file) {
  const std::int64_t remaining = CountRemaining();
  DayDecision& decision = report_.decision;
  decision = DecideDay({report_.decision.day, DayOfMonth(), flag_value, remaining});
  day_.decision = decision;

  if (decision.reset_flag) {
    ReplaceFlag(flag_file, kFirstPassFlag);
    Step("after the reset of the flag");
  }
  if (decision.path == FillPath::kMonthStart) {
    SQLQuery2.Close();
    SetInsertLines(SQLQuery3, *decision.month_start);
    {
      db::Transaction transaction(SQLConnection1, "the fill");
      day_.list_before = CountCallList();
      Step("before the month-start insert");
      report_.rows_added.month_start = SQLQuery3.ExecSQL();
      Step("after the month-start insert");
      SQLQuery3.Close();
      CommitFill(transaction);
    }
    HandOver();
    return;
  }
  SQLQuery2.Close();

  if (decision.path == FillPath::kFirstPass) {
    SetInsertLines(SQLQuery4, *decision.previous_list);
    SetInsertLines(SQLQuery5, *decision.full_list);
    RunTopUpInserts();
    HandOver();
    SQLQuery1.Close();
    Switch(flag_file);
  } else if (decision.path == FillPath::kSecondPass) {
    // The quota is taken from the day and R as they are now, read again.
    const int day_of_month = DayOfMonth();
    decision = WithSecondPassQuota(decision, day_of_month, CountRemaining());
    SQLQuery2.Close();
    day_.decision = decision;
    SetInsertLines(SQLQuery5, *decision.full_list);
    SetInsertLines(SQLQuery4, *decision.previous_list);
    RunTopUpInserts();
    HandOver();
  } else {
    // Neither pass: an operator may have paused the fill this way, or the file was damaged.
    Warn(fmt::format("Flag.txt holds {}, neither \"0\" nor \"1\": nothing added to the call list and nothing "
                     "handed over (Inf is left empty)",
                     platform::VisibleText(flag_value)));
    // Nothing is due to the station: the day is done once recorded.
    day_.handed_over = RecordTime(environment_.clock.Now());
  }
}

void TForm1::RunTopUpInserts() {
  // The 'L' and 'S' rows of the day commit together or not at all.
  db::Transaction transaction(SQLConnection1, "the fill");
  day_.list_before = CountCallList();
  Step("before the 'L' insert");
  report_.rows_added.previous_list = SQLQuery4.ExecSQL();
  Step("after the 'L' insert");
  report_.rows_added.full_list = SQLQuery5.ExecSQL();
  Step("after the 'S' insert");
  SQLQuery4.Close();
  SQLQuery5.Close();
  CommitFill(transaction);
}

}  // namespace run
