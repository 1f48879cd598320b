// The plan's JSON object: its keys, null where there is no quota, and a flag read from a file
// carried as valid JSON whatever bytes it holds.

#include "app/plan_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/visible_text.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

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
  plan.decision.day = run::KindOf(platform::DateOf(2026, 12, 15), {});
  plan.control_mark = true;
  plan.flag = plan.decision.flag_after = "1";
  plan.decision.path = run::FillPath::kSecondPass;
  plan.remaining = 2640;
  plan.decision.divisor = 8;
  plan.decision.quota = 330;
  plan.inserts = {{"SQLQuery4", "L", "", "", 330}, {"SQLQuery5", "S", "", "", 5670}};
  plan.list_after = 6000;
  return plan;
}

// A working day whose flag holds `flag` and so leads to no top-up.
run::DayPlan FlagHolding(const std::string& flag) {
  run::DayPlan plan;
  plan.decision.day = run::KindOf(platform::DateOf(2027, 1, 4), {});
  plan.flag = plan.decision.flag_after = flag;
  plan.decision.path = run::FillPath::kNoTopUp;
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
                 "{\"date\": \"2026-12-15\", \"runs\": true, \"kind\": \"working\", \"kind_name\": null, "
                 "\"control_mark\": true, \"flag\": \"1\", "
                 "\"path\": \"second_pass\", \"remaining\": 2640, \"quota\": 330, "
                 "\"add\": {\"L\": 330, \"S\": 5670, \"month_start\": 0}, \"list_after\": 6000, \"flag_after\": \"1\"}\n"},
        // A byte-order mark, a tab, a quote, a backslash and a byte that is not UTF-8.
        JsonCase{"OddFlag", FlagHolding("\xEF\xBB\xBF" "0\t\"\\\xFF"),
                 "{\"date\": \"2027-01-04\", \"runs\": true, \"kind\": \"working\", \"kind_name\": null, "
                 "\"control_mark\": false, "
                 "\"flag\": \"\xEF\xBB\xBF" "0\\u0009\\\"\\\\\\ufffd\", \"path\": \"none\", \"remaining\": 0, "
                 "\"quota\": null, \"add\": {\"L\": 0, \"S\": 0, \"month_start\": 0}, \"list_after\": 12, "
                 "\"flag_after\": \"\xEF\xBB\xBF" "0\\u0009\\\"\\\\\\ufffd\"}\n"}),
    [](const testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

// Whatever bytes the flag holds, a JSON reader takes the object: bytes that are no UTF-8 (an
// overlong form, a surrogate, a code point above U+10FFFF) become U+FFFD rather than reaching it.
TEST(PlanJsonReaderTest, ReadsTheObjectWhateverTheFlagHolds) {
#ifdef _WIN32
  GTEST_SKIP() << "the JSON reader of the test is the host's python3, which a Windows program cannot start";
#else
  for (const char* flag : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\xAF", "\xD0\x94"}) {
    SCOPED_TRACE(platform::VisibleText(flag));
    const test_support::TempFolder folder;
    {
      std::ofstream json(folder / "plan.json", std::ios::binary);
      PrintDayPlanJson(FlagHolding(flag), json);
    }
    test_support::ChildProcess reader({"python3", "-c", "import json, sys; json.load(open(sys.argv[1], 'rb'))",
                                       (folder / "plan.json").string()},
                                      folder.path(), folder / "out.txt", folder / "err.txt");
    EXPECT_EQ(reader.Wait(), 0) << test_support::FileBytes(folder / "err.txt");
  }
#endif
}

}  // namespace
}  // namespace app
