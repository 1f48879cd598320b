// The plan's JSON object: its keys, null where there is no quota, and a flag read from a file
// carried as valid JSON whatever bytes it holds.

#include "app/plan_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace app {
namespace {

struct JsonCase {
  const char* name;
  run::DayPlan plan;
  std::string expected;
};

void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.name; }

run::DayPlan SecondPass() {
  run::DayPlan plan;
  plan.date = {.year = 2026, .month = 12, .day = 15, .week_day = 3};
  plan.runs = true;
  plan.control_mark = true;
  plan.flag = plan.flag_after = "1";
  plan.path = run::FillPath::kSecondPass;
  plan.remaining = 2640;
  plan.divisor = 8;
  plan.quota = 330;
  plan.inserts = {{"SQLQuery4", "L", "", "", 330}, {"SQLQuery5", "S", "", "", 5670}};
  plan.list_after = 6000;
  return plan;
}

run::DayPlan OddFlag() {
  run::DayPlan plan;
  plan.date = {.year = 2027, .month = 1, .day = 4, .week_day = 2};
  plan.runs = true;
  // A byte-order mark, a tab, a quote, a backslash and a byte that is not UTF-8.
  plan.flag = plan.flag_after = "\xEF\xBB\xBF" "0\t\"\\\xFF";
  plan.path = run::FillPath::kNoTopUp;
  plan.list_after = 12;
  return plan;
}

class PlanJsonTest : public testing::TestWithParam<JsonCase> {};

TEST_P(PlanJsonTest, PrintsOneObject) {
  std::ostringstream out;
  PrintDayPlanJson(GetParam().plan, out);
  EXPECT_EQ(out.str(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlanJsonTest,
    testing::Values(
        JsonCase{"SecondPass", SecondPass(),
                 "{\"date\": \"2026-12-15\", \"runs\": true, \"control_mark\": true, \"flag\": \"1\", "
                 "\"path\": \"second_pass\", \"remaining\": 2640, \"quota\": 330, "
                 "\"add\": {\"L\": 330, \"S\": 5670, \"month_start\": 0}, \"list_after\": 6000, \"flag_after\": \"1\"}\n"},
        JsonCase{"OddFlag", OddFlag(),
                 "{\"date\": \"2027-01-04\", \"runs\": true, \"control_mark\": false, "
                 "\"flag\": \"\xEF\xBB\xBF" "0\\u0009\\\"\\\\\\ufffd\", \"path\": \"none\", \"remaining\": 0, "
                 "\"quota\": null, \"add\": {\"L\": 0, \"S\": 0, \"month_start\": 0}, \"list_after\": 12, "
                 "\"flag_after\": \"\xEF\xBB\xBF" "0\\u0009\\\"\\\\\\ufffd\"}\n"}),
    [](const testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app
