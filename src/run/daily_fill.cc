// The daily fill: tops the call list up by the day's decision, hands it to the station and moves
// the phase flag ("0": first pass over the previous list, "1": second pass with a daily quota).

#include <cstdint>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/day_decision.h"
#include "run/unit1.h"

namespace run {

int TForm1::DayOfMonth() { return environment_.clock.Now().day; }

std::int64_t TForm1::CountRemaining() {
  SQLQuery2.Open();
  report_.remaining = SQLQuery2.FieldByName("cnt").AsInteger();
  return *report_.remaining;
}

void TForm1::ReplaceFlag(const std::filesystem::path& flag_file, const std::string& value) {
  platform::ReplaceWithLine(flag_file, value);
  report_.flag_written = value;
}

void TForm1::DailyFill(const std::string& flag_value, const std::filesystem::path& flag_file) {
  const std::int64_t remaining = CountRemaining();
  DayDecision& decision = report_.decision.emplace(DecideDay({DayOfMonth(), WeekDay, flag_value, remaining}));

  if (decision.reset_flag) ReplaceFlag(flag_file, kFirstPassFlag);
  report_.path = decision.path;
  if (decision.path == FillPath::kMonthStart) {
    SQLQuery2.Close();
    SetInsertLines(SQLQuery3, *decision.month_start);
    report_.month_start_rows = SQLQuery3.ExecSQL();
    SQLQuery3.Close();
    ExportCallList();
    return;
  }
  SQLQuery2.Close();

  if (decision.path == FillPath::kFirstPass) {
    SetInsertLines(SQLQuery4, *decision.previous_list);
    SetInsertLines(SQLQuery5, *decision.full_list);
    RunTopUpInserts();
    ExportCallList();
    SQLQuery1.Close();

    decision = DecideSwitch(decision, CountRemaining());
    if (!decision.switches) return;
    // Every user of the previous list is completed: the second pass starts with the next run.
    SQLQuery2.Close();
    ReplaceFlag(flag_file, decision.flag_after);
    SQLQuery1.SetText(campaign_db::kPurgeText);
    SQLQuery1.ExecSQL();
    SQLQuery1.Close();
  } else if (decision.path == FillPath::kSecondPass) {
    // The quota is taken from the day and R as they are now, read again.
    const int day_of_month = DayOfMonth();
    decision = WithSecondPassQuota(decision, day_of_month, CountRemaining());
    SQLQuery2.Close();
    SetInsertLines(SQLQuery5, *decision.full_list);
    SetInsertLines(SQLQuery4, *decision.previous_list);
    RunTopUpInserts();
    ExportCallList();
  } else {
    // Neither pass: an operator may have paused the fill this way, or the file was damaged.
    Warn(fmt::format("Flag.txt holds {}, neither \"0\" nor \"1\": nothing added to the call list and nothing "
                     "handed over (Inf is left empty)",
                     platform::VisibleText(flag_value)));
  }
}

void TForm1::RunTopUpInserts() {
  report_.previous_list_rows = SQLQuery4.ExecSQL();
  report_.full_list_rows = SQLQuery5.ExecSQL();
  SQLQuery4.Close();
  SQLQuery5.Close();
}

}  // namespace run
