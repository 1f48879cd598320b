// The daily fill: each path by day of the month and phase flag, the quotas, the limits and the
// flag file, on every backend.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "run/run_fixture.h"
#include "run/run_summary.h"
#include "support/file_bytes.h"

namespace run {
namespace {

using test_support::AllBackends;
using test_support::Backend;
using test_support::BackendTestName;
using test_support::FileBytes;

constexpr int kPreviousFirstUser = 1;
constexpr int kFullListFirstUser = 100001;

// Seeding and reading the campaign tables around a run.
class DailyFillTest : public RunFixture {
 protected:
  explicit DailyFillTest(Backend backend) : RunFixture(backend) {
    AddUsers("lst_obz_cur_mnt_all", kFullListFirstUser, 20000);
  }

  // Rows of the call list by mark: "L", "S", and "" for unmarked.
  std::map<std::string, int> ListByMark() {
    std::map<std::string, int> counts;
    for (const auto& row : campaign_.Rows("select coalesce(deb_status, ''), count(*) from lst_obz_cur_mnt group by 1")) {
      counts[row[0]] = std::stoi(row[1]);
    }
    return counts;
  }
  int Count(const std::string& sql) { return std::stoi(campaign_.Rows(sql).at(0).at(0)); }
  // Runs on a date with today's mark.
  std::string RunOn(int year, int month, int day) {
    clock_.Set(year, month, day);
    MarkDay(fmt::format("{:04}-{:02}-{:02}", year, month, day));
    return Run();
  }
};

struct FillCase {
  const char* name;
  int year, month, day;
  const char* flag_before;
  int previous_users;
  int completed_previous;  // of them, completed with 'L'
  int list_before;         // rows already in the call list, unmarked
  // What the run must leave.
  const char* flag_after;
  int unmarked_added, l_added, s_added;
  bool exported;
  int completions_after;
  // What the run must report.
  FillPath path;
  bool switches;             // to the second pass: flag "1" and the purge
  const char* flag_written;  // nullptr: none
};

void PrintTo(const FillCase& c, std::ostream* out) { *out << c.name; }

using enum FillPath;

// 2026-02-10 is a Tuesday, 2026-02-11 a Wednesday, 2026-12-11 and 2026-12-18 Fridays.
const FillCase kFillCases[] = {
    // The 10th with at least 6000 remaining: the month-start insert alone, whatever the flag.
    {"MonthStartFlag1", 2026, 2, 10, "1", 6500, 0, 0, "0", 6000, 0, 0, true, 0, kMonthStart, false, "0"},
    {"MonthStartOtherFlag", 2026, 2, 10, "x", 6500, 0, 0, "0", 6000, 0, 0, true, 0, kMonthStart, false, "0"},
    {"MonthStartLeavesCompletedOut", 2026, 2, 10, "0", 6400, 300, 0, "0", 6000, 0, 0, true, 300, kMonthStart, false, "0"},
    // The 10th below 6000: the flag becomes "0", the flag read decides today's fill.
    {"TenthBelowMinimumSecondPass", 2026, 2, 10, "1", 2640, 0, 0, "0", 0, 203, 5797, true, 0, kSecondPass, false, "0"},
    {"TenthBelowMinimumFirstPass", 2026, 2, 10, "0", 2600, 0, 0, "0", 0, 2600, 3400, true, 0, kFirstPass, false, "0"},
    {"TenthBelowMinimumOtherFlag", 2026, 2, 10, "0 ", 2600, 0, 0, "0", 0, 0, 0, false, 0, kNoTopUp, false, "0"},
    // First pass: every remaining user, then the full list up to the total.
    {"FirstPassRemaining", 2026, 2, 11, "0", 100, 40, 0, "0", 0, 60, 5940, true, 40, kFirstPass, false, nullptr},
    {"FirstPassDoneSwitchesAndPurges", 2026, 2, 11, "0", 100, 100, 0, "1", 0, 0, 6000, true, 0, kFirstPass, true, "1"},
    {"FirstPassFriday", 2026, 12, 11, "0", 100, 0, 0, "0", 0, 100, 17900, true, 0, kFirstPass, false, nullptr},
    {"FirstPassListAlreadyFull", 2026, 2, 11, "0", 100, 0, 6100, "0", 0, 0, 0, true, 0, kFirstPass, false, nullptr},
    // Second pass: quota = remaining / (23 - day), at most 1000.
    {"Quota1st", 2026, 1, 1, "1", 2640, 0, 0, "1", 0, 120, 5880, true, 0, kSecondPass, false, nullptr},
    {"Quota11th", 2026, 2, 11, "1", 2640, 0, 0, "1", 0, 220, 5780, true, 0, kSecondPass, false, nullptr},
    {"Quota15th", 2026, 1, 15, "1", 2640, 0, 0, "1", 0, 330, 5670, true, 0, kSecondPass, false, nullptr},
    {"Quota22ndCapped", 2026, 1, 22, "1", 2640, 0, 0, "1", 0, 1000, 5000, true, 0, kSecondPass, false, nullptr},
    {"Quota23rd", 2026, 2, 23, "1", 2640, 0, 0, "1", 0, 0, 6000, true, 0, kSecondPass, false, nullptr},
    {"Quota24th", 2026, 2, 24, "1", 2640, 0, 0, "1", 0, 0, 6000, true, 0, kSecondPass, false, nullptr},
    {"Quota31st", 2026, 3, 31, "1", 2640, 0, 0, "1", 0, 0, 6000, true, 0, kSecondPass, false, nullptr},
    {"QuotaFriday", 2026, 12, 18, "1", 2640, 40, 0, "1", 0, 520, 17480, true, 40, kSecondPass, false, nullptr},
    {"QuotaOnAFullList", 2026, 1, 15, "1", 2640, 0, 6100, "1", 0, 330, 0, true, 0, kSecondPass, false, nullptr},
};

class FillPathTest : public DailyFillTest, public testing::WithParamInterface<std::tuple<Backend, FillCase>> {
 protected:
  FillPathTest() : DailyFillTest(std::get<0>(GetParam())) {}
};

TEST_P(FillPathTest, AddsExportsAndMovesTheFlag) {
  const FillCase& c = std::get<1>(GetParam());
  AddUsers("lst_obz_cur_mnt_prev", kPreviousFirstUser, c.previous_users);
  if (c.completed_previous > 0) Complete(kPreviousFirstUser, c.completed_previous, "L");
  if (c.list_before > 0) AddUsers("lst_obz_cur_mnt", 900001, c.list_before);
  WriteFile("Flag.txt", std::string(c.flag_before) + "\r\n");

  ASSERT_EQ(RunOn(c.year, c.month, c.day), "");

  EXPECT_EQ(FileBytes(folder_ / "Flag.txt"), std::string(c.flag_after) + "\r\n");
  auto marks = ListByMark();
  EXPECT_EQ(marks["L"], c.l_added);
  EXPECT_EQ(marks["S"], c.s_added);
  EXPECT_EQ(marks[""], c.list_before + c.unmarked_added);
  EXPECT_EQ(Count("select count(*) from lst_obz_complete"), c.completions_after);
  // Nobody completed at the start of the run was added.
  EXPECT_EQ(Count("select count(*) from lst_obz_cur_mnt t where t.user_id < 900001 and exists "
                  "(select 1 from lst_obz_complete k where k.user_id = t.user_id)"),
            0);

  const auto files = StationFiles();
  if (c.exported) {
    ASSERT_EQ(files.size(), 1u);
    const int listed = Count("select count(*) from lst_obz_cur_mnt");
    EXPECT_EQ(static_cast<int>(InfPhones().size()), listed);
    EXPECT_EQ(FileBytes(files[0]).size(), static_cast<std::size_t>(listed) * 13);  // 11 digits and CR LF
  } else {
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(InfPhones().empty());
  }
  EXPECT_EQ(LogLines().size(), 2u);

  EXPECT_EQ(report_.day.decision.path, c.path);
  EXPECT_EQ(report_.day.flag_read, c.flag_before);
  EXPECT_EQ(report_.flag_written, c.flag_written ? std::optional<std::string>(c.flag_written) : std::nullopt);
  const bool month_start = c.path == FillPath::kMonthStart;
  EXPECT_EQ(report_.day.decision.switches, c.switches);
  const bool top_up = c.path == FillPath::kFirstPass || c.path == FillPath::kSecondPass;
  EXPECT_EQ(report_.day.rows_added.month_start, month_start ? std::optional<std::int64_t>(c.unmarked_added) : std::nullopt);
  EXPECT_EQ(report_.day.rows_added.previous_list, top_up ? std::optional<std::int64_t>(c.l_added) : std::nullopt);
  EXPECT_EQ(report_.day.rows_added.full_list, top_up ? std::optional<std::int64_t>(c.s_added) : std::nullopt);
  if (c.path == FillPath::kSecondPass) {
    EXPECT_EQ(report_.day.decision.remaining, c.previous_users - c.completed_previous);
    EXPECT_EQ(report_.day.decision.quota, c.l_added);  // each case has users enough for its quota
  } else {
    EXPECT_EQ(report_.day.decision.quota, std::nullopt);
  }
  if (c.exported) {
    const std::int64_t listed = Count("select count(*) from lst_obz_cur_mnt");
    ASSERT_TRUE(report_.day.hand_off);
    EXPECT_EQ(report_.day.hand_off->passes, 1);
    EXPECT_EQ(report_.day.hand_off->rows, listed);
    EXPECT_EQ(report_.day.hand_off->call_list_rows, listed);
    EXPECT_EQ(report_.StationFile(), files.at(0));
    EXPECT_EQ(report_.day.hand_off->file_bytes, static_cast<std::uintmax_t>(listed) * 13);
  } else {
    EXPECT_FALSE(report_.day.hand_off);
  }

  // The summary shows what the databases and the station hold after the run.
  const std::string summary = SummaryText(report_);
  const auto shows = [&](const std::string& part) { EXPECT_NE(summary.find(part), std::string::npos) << part << "\n" << summary; };
  const std::map<FillPath, std::string> what = {
      {kMonthStart, "month start"},
      {kNoTopUp, "no top-up and no hand-off"},
      {kFirstPass, "first pass, "},
      {kSecondPass, fmt::format("second pass, 'L' quota {} ", marks["L"])},
  };
  const std::string switched = "first pass, the previous list completed: the flag switched to \"1\"";
  shows(fmt::format(" {:02}.{:02}.{}: {}", c.day, c.month, c.year, c.switches ? switched : what.at(c.path)));
  if (month_start) shows(fmt::format("rows added:    {} unmarked (month start)\n", marks[""] - c.list_before));
  if (top_up) shows(fmt::format("rows added:    {} 'L' (previous list), {} 'S' (full list)\n", marks["L"], marks["S"]));
  if (!month_start && !top_up) shows("rows added:    none\n");
  if (c.exported) {
    shows(fmt::format("call list:     {} rows\n", Count("select count(*) from lst_obz_cur_mnt")));
    shows(fmt::format("handed over:   {} rows to Inf and {} ({} bytes), 1 pass\n", InfPhones().size(),
                      files.at(0).string(), FileBytes(files.at(0)).size()));
  } else {
    shows("handed over:   nothing\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Days, FillPathTest, testing::Combine(testing::ValuesIn(AllBackends()), testing::ValuesIn(kFillCases)),
                         [](const auto& info) {
                           return test_support::BackendName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

class DailyFillRunTest : public DailyFillTest, public testing::WithParamInterface<Backend> {
 protected:
  DailyFillRunTest() : DailyFillTest(GetParam()) {}
};

TEST_P(DailyFillRunTest, FailureAfterTheFlagIsWrittenLeavesTheNewFlag) {
  AddUsers("lst_obz_cur_mnt_prev", kPreviousFirstUser, 6500);
  WriteFile("Flag.txt", "1\r\n");
  // The station folder is gone by the hand-off (it was there when the run checked it at its start).
  between_steps_ = [&](std::string_view step) {
    if (step == "after the commit is recorded") std::filesystem::remove(folder_ / "station");
  };
  const std::string message = RunOn(2026, 2, 10);
  EXPECT_NE(message.find((folder_ / "station").string()), std::string::npos) << message;
  EXPECT_EQ(FileBytes(folder_ / "Flag.txt"), "0\r\n");
  EXPECT_EQ(LogLines().size(), 1u);
}

// A month and a half, day by day on the same database. Each night the list is emptied and the
// users the run took from the previous list are completed, so the remaining count falls; the
// 10th of January 2027 is a Sunday, so that month keeps its second pass.
TEST_P(DailyFillRunTest, MonthAndAHalfMovesFlagAndQuotas) {
  AddUsers("lst_obz_cur_mnt_prev", kPreviousFirstUser, 5000);
  WriteFile("Flag.txt", "1\r\n");
  struct Day {
    int month, day;
    int l_added;
    const char* flag_after;
  };
  const Day expected[] = {
      {12, 1, 227, "1"},   {12, 2, 227, "1"},   {12, 3, 227, "1"},   {12, 4, 227, "1"},
      {12, 7, 255, "1"},   {12, 8, 255, "1"},   {12, 9, 255, "1"},
      {12, 10, 255, "0"},  // reset, but the flag read was "1": today is still a second-pass day
      {12, 11, 3072, "0"},  // first pass: every remaining user
      {12, 14, 0, "1"},     // all completed: switch, purge of the 'L' completions
      {12, 15, 625, "1"},  {12, 16, 625, "1"},  {12, 17, 625, "1"},  {12, 18, 625, "1"},
      {12, 21, 1000, "1"},  {12, 22, 1000, "1"},  // capped
      {12, 23, 0, "1"},    {12, 24, 0, "1"},    {12, 25, 0, "1"},    {12, 28, 0, "1"},
      {12, 29, 0, "1"},    {12, 30, 0, "1"},    {12, 31, 0, "1"},
      {1, 1, 22, "1"},     {1, 4, 25, "1"},     {1, 5, 25, "1"},     {1, 6, 25, "1"},
      {1, 7, 25, "1"},     {1, 8, 25, "1"},
      {1, 11, 29, "1"},    {1, 12, 29, "1"},    {1, 13, 29, "1"},    {1, 14, 29, "1"},  // no reset
      {1, 15, 29, "1"},
  };
  for (const Day& day : expected) {
    const int year = day.month == 12 ? 2026 : 2027;
    SCOPED_TRACE(fmt::format("{:04}-{:02}-{:02}", year, day.month, day.day));
    // The night before: the dialer completed yesterday's users of the previous list.
    campaign_.Execute(
        "insert into lst_obz_complete (user_id, deb_status) select user_id, 'L' from lst_obz_cur_mnt "
        "where deb_status = 'L'");
    campaign_.Execute("delete from lst_obz_cur_mnt");
    for (const auto& file : StationFiles()) std::filesystem::remove(file);

    ASSERT_EQ(RunOn(year, day.month, day.day), "");
    EXPECT_EQ(ListByMark()["L"], day.l_added);
    EXPECT_EQ(FileBytes(folder_ / "Flag.txt"), std::string(day.flag_after) + "\r\n");
    EXPECT_EQ(StationFiles().size(), 1u);
  }
}

// Where Inf cannot roll back the run says so once, and hands the whole list over all the same.
TEST_P(DailyFillRunTest, InfThatCannotRollBackIsWarnedOnceAndFilled) {
  AddUsers("lst_obz_cur_mnt_prev", kPreviousFirstUser, 100);
  for (const auto transactions : {dialer::StationTransactions::kAuto, dialer::StationTransactions::kNone}) {
    // Without a transaction a SQLite file commits each of its 6000 single-row inserts on its own,
    // minutes of disk syncs; the export's tests declare no transactions there.
    if (transactions == dialer::StationTransactions::kNone && GetParam() == Backend::kSqlite) continue;
    SCOPED_TRACE(transactions == dialer::StationTransactions::kAuto ? "transactions = auto" : "transactions = none");
    settings_.station.transactions = transactions;
    output_.warnings.clear();
    campaign_.Execute("delete from lst_obz_cur_mnt");
    for (const auto& file : StationFiles()) std::filesystem::remove(file);
    ForgetDay();
    ASSERT_EQ(RunOn(2026, 2, 11), "");
    EXPECT_EQ(InfPhones().size(), 6000u);
    const bool cannot_roll_back = transactions == dialer::StationTransactions::kNone || GetParam() == Backend::kMariadbAria;
    if (!cannot_roll_back) {
      EXPECT_TRUE(output_.warnings.empty()) << testing::PrintToString(output_.warnings);
      continue;
    }
    ASSERT_EQ(output_.warnings.size(), 1u) << testing::PrintToString(output_.warnings);
    EXPECT_EQ(output_.warnings[0].rfind("Inf is not replaced atomically: ", 0), 0u) << output_.warnings[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DailyFillRunTest, testing::ValuesIn(test_support::StationBackends()),
                         BackendTestName);

}  // namespace
}  // namespace run
