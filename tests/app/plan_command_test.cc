// The plan's JSON object: its keys, null where there is no quota, and a flag read from a file
// carried as valid JSON whatever bytes it holds. Every printer of a calendar's names: the names
// escaped, and the columns of plan --month and history in line whatever their length.

#include "app/plan_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/history_command.h"
#include "platform/date_time_text.h"
#include "platform/visible_text.h"
#include "run/day_history.h"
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

// A holiday and a moved working day of `name` in January 2027, and the 10th a holiday of it.
run::Calendar NamedDays(const std::string& name) {
  return run::Calendar::Parse("2027-01-01 " + name + "\n2027-01-09 working " + name + "\n2027-01-10 " + name + "\n",
                              "holidays.txt");
}

// The plan of a day of `calendar` in January 2027, as far as the printers read it.
run::DayPlan PlanOf(int day, const run::Calendar& calendar) {
  run::DayPlan plan;
  plan.decision.day = run::KindOf(platform::DateOf(2027, 1, day), calendar);
  plan.decision.path = plan.decision.day.Runs() ? run::FillPath::kFirstPass : run::FillPath::kDayOff;
  plan.flag = plan.decision.flag_after = "0";
  return plan;
}

// A day of January 2027 done, or failed at `failed_at`.
run::DayRecord RunOn(int day, const std::string& failed_at = "") {
  run::DayRecord record;
  record.date = platform::DateText(platform::DateOf(2027, 1, day));
  record.decision.day = run::KindOf(platform::DateOf(2027, 1, day), {});
  record.decision.path = run::FillPath::kFirstPass;
  record.started = fmt::format("2027-01-{:02} 07:30:00", day);
  record.rows_added.previous_list = 6000;
  if (failed_at.empty()) {
    record.fill_committed = record.done = fmt::format("2027-01-{:02} 07:31:00", day);
    record.exit_status = 0;
  } else {
    record.exit_status = 1;
    record.failed_at = failed_at;
  }
  return record;
}

// What each printer that shows a calendar's names prints for `calendar`.
std::vector<std::pair<const char*, std::string>> Printed(const run::Calendar& calendar) {
  const platform::LocalTime today = platform::DateOf(2027, 1, 11);
  const std::vector<run::DayOfHistory> days =
      run::DaysOfHistory({RunOn(8), RunOn(9), RunOn(11, "the hand-off")}, std::nullopt, calendar, today, 11);
  const std::pair<const char*, std::function<void(std::ostream&)>> printers[] = {
      {"plan of a holiday", [&](std::ostream& out) { PrintDayPlan(PlanOf(1, calendar), out); }},
      {"plan of a moved working day", [&](std::ostream& out) { PrintDayPlan(PlanOf(9, calendar), out); }},
      {"plan --json", [&](std::ostream& out) { PrintDayPlanJson(PlanOf(1, calendar), out); }},
      {"plan --month",
       [&](std::ostream& out) {
         PrintMonthPlan(run::ProjectMonth(2027, 1, platform::DateOf(2026, 12, 28), "0", 100, calendar),
                        platform::DateOf(2026, 12, 28), out);
       }},
      {"history", [&](std::ostream& out) { PrintHistory(days, out); }},
      {"history --json", [&](std::ostream& out) { PrintHistoryJson(days, out); }},
  };
  std::vector<std::pair<const char*, std::string>> printed;
  for (const auto& [printer, print] : printers) {
    std::ostringstream out;
    print(out);
    printed.emplace_back(printer, out.str());
  }
  return printed;
}

// A name in the calendar that would turn the terminal red, set its title and show bytes that are
// no UTF-8 reaches no terminal as it is, whichever command shows it.
TEST(CalendarNamesTest, EveryPrinterEscapesThem) {
  for (const auto& [printer, text] : Printed(NamedDays("\x1B[31mRed\x1B]0;title\x07 \xFF\xFE day"))) {
    SCOPED_TRACE(printer);
    EXPECT_NE(text.find("Red"), std::string::npos) << text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(platform::EscapedText(line), line);
  }
}

// The columns after a name stay in line with the header's whatever the name's length and script:
// every line of a day with figures ends at the header's column.
TEST(CalendarNamesTest, ColumnsFitAnyName) {
  for (const std::string& name : std::vector<std::string>{"Short", std::string(70, 'x'), "Перенос рабочего дня с понедельника 4 января на субботу",
                                 "振替出勤日 振替出勤日 振替出勤日 振替出勤日"}) {
    for (const auto& [printer, text] : Printed(NamedDays(name))) {
      if (std::string(printer) != "plan --month" && std::string(printer) != "history") continue;
      SCOPED_TRACE(std::string(printer) + ", " + name);
      std::istringstream lines(text);
      std::string line;
      std::getline(lines, line);
      if (std::string(printer) == "plan --month") std::getline(lines, line);  // past the month's title
      const std::size_t width = platform::DisplayWidth(line);
      int with_figures = 0;
      while (std::getline(lines, line)) {
        // plan --month's days that run, history's days with a run (their wait last).
        if (line.find(" run      ") == std::string::npos && !line.ends_with(" 0.0 s")) continue;
        EXPECT_EQ(platform::DisplayWidth(line), width) << line << "\n" << text;
        ++with_figures;
      }
      EXPECT_GE(with_figures, 3) << text;
      EXPECT_NE(text.find(name), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace app
