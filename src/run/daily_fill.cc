// The daily fill: tops the call list up by the day's rules, hands it to the station and moves
// the phase flag ("0": first pass over the previous list, "1": second pass with a daily quota).

#include <cstdint>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/fill_rules.h"
#include "run/fill_transaction.h"
#include "run/unit1.h"

namespace run {

int TForm1::DayOfMonth() { return environment_.clock.Now().day; }

std::int64_t TForm1::CountRemaining() {
  SQLQuery2.Open();
  report_.remaining = SQLQuery2.FieldByName("cnt").AsInteger();
  return *report_.remaining;
}

void TForm1::ReplaceFlag(const std::filesystem::path& flag_file, const char* value) {
  platform::ReplaceWithLine(flag_file, value);
  report_.flag_written = value;
}

void TForm1::DailyFill(const std::string& flag_value, const std::filesystem::path& flag_file) {
  using campaign_db::kLimitLine;

  std::int64_t remaining = CountRemaining();
  day_.remaining = remaining;

  if (IsMonthStartDay(DayOfMonth())) {
    ReplaceFlag(flag_file, "0");
    day_.flag_after_fill = "0";
    Step("after the reset of the flag");
    if (StartsTheMonth(remaining)) {
      report_.path = FillPath::kMonthStart;
      day_.path = report_.path;
      SQLQuery2.Close();
      SQLQuery3.SetLine(kLimitLine, TotalLimit(WeekDay));
      FillTransaction transaction(SQLConnection1);
      day_.list_before = CountCallList();
      Step("before the month-start insert");
      report_.month_start_rows = SQLQuery3.ExecSQL();
      Step("after the month-start insert");
      SQLQuery3.Close();
      CommitFill(transaction);
      ExportCallList();
      RecordHandOff();
      return;
    }
  }
  SQLQuery2.Close();

  const FillPath top_up = TopUpPath(flag_value);
  if (top_up == FillPath::kFirstPass) {
    report_.path = FillPath::kFirstPass;
    day_.path = report_.path;
    SQLQuery4.SetLine(kLimitLine, TotalLimit(WeekDay));
    SQLQuery5.SetLine(kLimitLine, TotalLimit(WeekDay));
    RunTopUpInserts();
    ExportCallList();
    RecordHandOff();
    SQLQuery1.Close();
    Switch(flag_file);
  } else if (top_up == FillPath::kSecondPass) {
    report_.path = FillPath::kSecondPass;
    day_.path = report_.path;
    const std::uint16_t divisor = QuotaDivisor(DayOfMonth());
    report_.divisor = divisor;
    remaining = CountRemaining();
    SQLQuery2.Close();
    const std::int64_t quota = Quota(remaining, divisor);
    report_.quota = quota;
    day_.remaining = remaining;
    day_.divisor = divisor;
    day_.quota = quota;
    SQLQuery5.SetLine(kLimitLine, TotalLimit(WeekDay));
    SQLQuery4.SetLine(kLimitLine, QuotaLimit(quota));
    RunTopUpInserts();
    ExportCallList();
    RecordHandOff();
  } else {
    // Neither pass: an operator may have paused the fill this way, or the file was damaged.
    report_.path = FillPath::kNoTopUp;
    day_.path = report_.path;
    Warn(fmt::format("Flag.txt holds {}, neither \"0\" nor \"1\": nothing added to the call list and nothing "
                     "handed over (Inf is left empty)",
                     platform::VisibleText(flag_value)));
    // Nothing is due to the station: the day is done once recorded.
    day_.handed_over = RecordTime(environment_.clock.Now());
  }
}

void TForm1::RunTopUpInserts() {
  using campaign_db::kCompletionFilter;
  using campaign_db::kCompletionFilterLine;
  // The 'L' and 'S' rows of the day commit together or not at all.
  FillTransaction transaction(SQLConnection1);
  day_.list_before = CountCallList();
  SQLQuery4.SetLine(kCompletionFilterLine, kCompletionFilter);
  Step("before the 'L' insert");
  report_.previous_list_rows = SQLQuery4.ExecSQL();
  Step("after the 'L' insert");
  SQLQuery5.SetLine(kCompletionFilterLine, kCompletionFilter);
  report_.full_list_rows = SQLQuery5.ExecSQL();
  Step("after the 'S' insert");
  SQLQuery4.Close();
  SQLQuery5.Close();
  CommitFill(transaction);
}

}  // namespace run
