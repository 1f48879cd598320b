// The daily fill: tops the call list up by the day's rules, hands it to the station and moves
// the phase flag ("0": first pass over the previous list, "1": second pass with a daily quota).

#include <cstdint>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/fill_rules.h"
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

  if (IsMonthStartDay(DayOfMonth())) {
    ReplaceFlag(flag_file, "0");
    if (StartsTheMonth(remaining)) {
      report_.path = FillPath::kMonthStart;
      SQLQuery2.Close();
      SQLQuery3.SetLine(kLimitLine, TotalLimit(WeekDay));
      report_.month_start_rows = SQLQuery3.ExecSQL();
      SQLQuery3.Close();
      ExportCallList();
      return;
    }
  }
  SQLQuery2.Close();

  const FillPath top_up = TopUpPath(flag_value);
  if (top_up == FillPath::kFirstPass) {
    report_.path = FillPath::kFirstPass;
    SQLQuery4.SetLine(kLimitLine, TotalLimit(WeekDay));
    SQLQuery5.SetLine(kLimitLine, TotalLimit(WeekDay));
    RunTopUpInserts();
    ExportCallList();
    SQLQuery1.Close();

    remaining = CountRemaining();
    if (!EndsTheFirstPass(remaining)) return;
    // Every user of the previous list is completed: the second pass starts with the next run.
    report_.path = FillPath::kFirstPassCompleted;
    SQLQuery2.Close();
    ReplaceFlag(flag_file, "1");
    SQLQuery1.SetText(campaign_db::kPurgeText);
    SQLQuery1.ExecSQL();
    SQLQuery1.Close();
  } else if (top_up == FillPath::kSecondPass) {
    report_.path = FillPath::kSecondPass;
    const std::uint16_t divisor = QuotaDivisor(DayOfMonth());
    report_.divisor = divisor;
    remaining = CountRemaining();
    SQLQuery2.Close();
    const std::int64_t quota = Quota(remaining, divisor);
    report_.quota = quota;
    SQLQuery5.SetLine(kLimitLine, TotalLimit(WeekDay));
    SQLQuery4.SetLine(kLimitLine, QuotaLimit(quota));
    RunTopUpInserts();
    ExportCallList();
  } else {
    // Neither pass: an operator may have paused the fill this way, or the file was damaged.
    report_.path = FillPath::kNoTopUp;
    Warn(fmt::format("Flag.txt holds {}, neither \"0\" nor \"1\": nothing added to the call list and nothing "
                     "handed over (Inf is left empty)",
                     platform::VisibleText(flag_value)));
  }
}

void TForm1::RunTopUpInserts() {
  using campaign_db::kCompletionFilter;
  using campaign_db::kCompletionFilterLine;
  SQLQuery4.SetLine(kCompletionFilterLine, kCompletionFilter);
  report_.previous_list_rows = SQLQuery4.ExecSQL();
  SQLQuery5.SetLine(kCompletionFilterLine, kCompletionFilter);
  report_.full_list_rows = SQLQuery5.ExecSQL();
  SQLQuery4.Close();
  SQLQuery5.Close();
}

}  // namespace run
