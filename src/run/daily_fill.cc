// The daily fill: tops the call list up by the day's rules, hands it to the station and moves
// the phase flag ("0": first pass over the previous list, "1": second pass with a daily quota).

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/month_start.h"
#include "run/unit1.h"

namespace run {
namespace {

constexpr std::int64_t kMonthStartMinimum = 6000;  // remaining users that make the month start
constexpr std::int64_t kQuotaCap = 1000;
// The 'L' quota spreads the remaining users over the days up to the 22nd. On the 23rd no day is
// left (the divisor is 0), so nothing more is due from the previous list, as on the days after.
constexpr std::int64_t kQuotaOnThe23rd = 0;

}  // namespace

int TForm1::DayOfMonth() { return environment_.clock.Now().day; }

std::string TForm1::TotalLimit() const {
  return WeekDay == platform::kFriday ? campaign_db::kFridayLimit : campaign_db::kWeekdayLimit;
}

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

  if (DayOfMonth() == kMonthStartDay) {
    ReplaceFlag(flag_file, "0");
    if (remaining >= kMonthStartMinimum) {
      report_.path = FillPath::kMonthStart;
      SQLQuery2.Close();
      SQLQuery3.SetLine(kLimitLine, TotalLimit());
      report_.month_start_rows = SQLQuery3.ExecSQL();
      SQLQuery3.Close();
      ExportCallList();
      return;
    }
  }
  SQLQuery2.Close();

  if (flag_value == "0") {
    report_.path = FillPath::kFirstPass;
    SQLQuery4.SetLine(kLimitLine, TotalLimit());
    SQLQuery5.SetLine(kLimitLine, TotalLimit());
    RunTopUpInserts();
    ExportCallList();
    SQLQuery1.Close();

    remaining = CountRemaining();
    if (remaining != 0) return;
    // Every user of the previous list is completed: the second pass starts with the next run.
    report_.path = FillPath::kFirstPassCompleted;
    SQLQuery2.Close();
    ReplaceFlag(flag_file, "1");
    SQLQuery1.SetText(campaign_db::kPurgeText);
    SQLQuery1.ExecSQL();
    SQLQuery1.Close();
  } else if (flag_value == "1") {
    report_.path = FillPath::kSecondPass;
    // The days left up to the 22nd, both included; after the 23rd the difference wraps to 65528
    // and above, which makes the quota 0.
    const auto divisor = static_cast<std::uint16_t>(23 - DayOfMonth());
    report_.divisor = divisor;
    remaining = CountRemaining();
    SQLQuery2.Close();
    const std::int64_t quota = divisor == 0 ? kQuotaOnThe23rd : std::min(remaining / divisor, kQuotaCap);
    report_.quota = quota;
    SQLQuery5.SetLine(kLimitLine, TotalLimit());
    SQLQuery4.SetLine(kLimitLine, fmt::format("{}{}", campaign_db::kQuotaLimitPrefix, quota));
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
