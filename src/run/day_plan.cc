#include "run/day_plan.h"

#include <fmt/format.h>

#include "campaign_db/campaign_connection.h"
#include "campaign_db/campaign_statements.h"
#include "campaign_db/dialect.h"
#include "db/statement.h"
#include "dialer/call_list_export.h"
#include "platform/date_time_text.h"
#include "platform/text_file.h"
#include "run/day_decision.h"

namespace run {
namespace {

// Reads the campaign database as the run would, through statements of the run's names.
class PlanReader {
 public:
  PlanReader(const RunSettings& settings, const std::filesystem::path& working_directory, std::ostream* verbose)
      : database_(campaign_db::MakeCampaignConnection(settings.campaign, working_directory)), verbose_(verbose) {}

  // Column cnt of the one row of `lines`, run as `name`.
  std::int64_t Count(const std::string& name, std::vector<std::string> lines, const char* column = "cnt") {
    db::Statement statement(name, database_, verbose_, std::move(lines));
    statement.Open();
    return statement.FieldByName(column).AsInteger();
  }

  // `stored` as the run sends it with `lines`, and the rows it would add. `phones_before` are the
  // phones an earlier insert of the day would have added to the list: the run's limit line counts
  // them, so the count lowers the limit by them.
  PlannedInsert Plan(const std::string& name, const std::string& mark, const campaign_db::Lines& stored,
                     const InsertLines& lines, std::int64_t phones_before = 0) {
    PlannedInsert planned{name, mark, lines.limit, Sent(stored, lines), 0};
    InsertLines lowered = lines;
    lowered.limit = fmt::format("{} - {}", lines.limit, phones_before);
    const std::string counted = phones_before == 0 ? planned.sent : Sent(stored, lowered);
    // The select as sent, with its limit for this engine, wrapped in a count.
    db::Statement count(name, database_, verbose_,
                        {"select count(*) as cnt, count(phone) as phones from (",
                         campaign_db::SelectOfInsert(counted), ") t"});
    count.Open();
    planned.rows = count.FieldByName("cnt").AsInteger();
    last_phones_ = count.FieldByName("phones").AsInteger();
    return planned;
  }

  // The phones the last planned insert would add.
  std::int64_t last_phones() const { return last_phones_; }

 private:
  db::Database database_;
  std::ostream* verbose_;
  std::int64_t last_phones_ = 0;

  // `stored` with `lines` set as the run sets them, as sent.
  std::string Sent(const campaign_db::Lines& stored, const InsertLines& lines) {
    db::Statement insert("", database_, nullptr, stored);
    SetInsertLines(insert, lines);
    return database_.Rewrite(insert.Text());
  }
};

}  // namespace

std::int64_t DayPlan::Added(const std::string& mark) const {
  for (const PlannedInsert& insert : inserts) {
    if (insert.mark == mark) return insert.rows;
  }
  return 0;
}

DayPlan PlanDay(const RunSettings& settings, const std::filesystem::path& working_directory, int year, int month,
                int day, std::ostream* verbose) {
  DayPlan plan;
  const KindOfDay kind = KindOf(platform::DateOf(year, month, day), settings.calendar.listed);
  plan.flag = platform::ReadFirstLine(working_directory / kFlagFileName);

  PlanReader reader(settings, working_directory, verbose);
  plan.control_mark = reader.Count("SQLQuery1", {campaign_db::ControlCountText(platform::DateText(kind.date))}) != 0;
  plan.remaining = reader.Count("SQLQuery2", campaign_db::RemainingCountText());
  plan.list_before = reader.Count("SQLQuery1", {dialer::kCallListCountText});
  plan.list_after = plan.list_before;

  // The inserts change neither the previous list nor the completions, so R stays as counted, for
  // the second pass's recount and after the hand-off alike.
  plan.decision = DecideSwitch(DecideDay({kind, day, plan.flag, plan.remaining}), plan.remaining);
  const DayDecision& decision = plan.decision;
  if (decision.month_start) {
    plan.inserts.push_back(reader.Plan("SQLQuery3", "", campaign_db::MonthStartInsertText(), *decision.month_start));
  }
  if (decision.previous_list) {
    plan.inserts.push_back(reader.Plan("SQLQuery4", "L", campaign_db::PreviousListInsertText(), *decision.previous_list));
    // The 'S' insert fills the room the 'L' insert leaves under its own limit.
    plan.inserts.push_back(reader.Plan("SQLQuery5", "S", campaign_db::FullListInsertText(), *decision.full_list,
                                       reader.last_phones()));
  }
  for (const PlannedInsert& insert : plan.inserts) plan.list_after += insert.rows;
  return plan;
}

}  // namespace run
