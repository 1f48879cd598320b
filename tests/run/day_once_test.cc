// Each day's work done once: a run stopped at any step and started again ends as one run would;
// a start after a day that is done changes nothing; --again tops up once more; a decided switch is
// finished first; the station is checked before the wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/failure.h"
#include "run/day_record.h"
#include "run/run_fixture.h"
#include "run/run_summary.h"
#include "support/file_bytes.h"

namespace run {
namespace {

using test_support::FileBytes;

// A day of the campaign with what decides its fill.
struct Day {
  const char* name;
  int month, day;      // of 2026
  const char* flag;    // Flag.txt before the run
  int previous_users;  // in lst_obz_cur_mnt_prev, from user 1
  int completed_l;     // of them completed with 'L'
  int list_rows;       // already in the call list
};

// Tuesday: the second pass's quota of 250 and 300 'S' rows. Friday: a first pass whose previous
// list is completed, so the flag switches and the 'L' completions are purged. Thursday the 10th:
// the reset, then the month start's 100 rows that take the list to 6000.
constexpr Day kSecondPass{"second_pass", 12, 15, "1", 2000, 0, 0};
constexpr Day kSwitch{"switch", 12, 18, "0", 100, 100, 0};
constexpr Day kMonthStart{"month_start", 12, 10, "1", 6500, 0, 5900};

class DayOnceTest : public BackendRunTest {
 protected:
  // Empties what a run reads and writes, then sets `day` up, its control mark included.
  void SetUp(const Day& day) {
    for (const char* table : {"lst_obz_cur_mnt", "lst_obz_cur_mnt_prev", "lst_obz_cur_mnt_all", "lst_obz_complete",
                              "ctrl_lst_obz"}) {
      campaign_.Execute(fmt::format("delete from {}", table));
    }
    station_.Execute("delete from Inf");
    std::filesystem::remove_all(folder_ / "station");
    std::filesystem::create_directory(folder_ / "station");
    ForgetDay();
    WriteFile("When.txt", "");
    WriteFile("Flag.txt", std::string(day.flag) + "\r\n");
    AddUsers("lst_obz_cur_mnt_prev", 1, day.previous_users);
    AddUsers("lst_obz_cur_mnt_all", 100001, 300);
    if (day.completed_l > 0) Complete(1, day.completed_l, "L");
    Complete(50001, 5, "S");
    if (day.list_rows > 0) AddUsers("lst_obz_cur_mnt", 200001, day.list_rows);
    MarkDay(fmt::format("2026-{:02}-{:02}", day.month, day.day));
    between_steps_ = nullptr;
    again_ = false;
  }

  // Starts a run at `hour` of `day`: "" when it completed, else its failure ("killed" for a kill).
  std::string Start(const Day& day, int hour) {
    clock_.Set(2026, day.month, day.day, hour);
    return Run();
  }

  // What the day's work leaves: the call list's rows and users by mark, the completions, whether
  // Inf and the newest station file hold the list, and Flag.txt. Which rows a limited insert takes
  // is the engine's choice, so the list is compared by its counts.
  std::string EndState() {
    std::string state;
    for (const auto& row : campaign_.Rows("select coalesce(deb_status, '-'), count(*), count(distinct user_id) "
                                          "from lst_obz_cur_mnt group by coalesce(deb_status, '-') order by 1")) {
      state += fmt::format("list {}: {} rows, {} users\n", row.at(0), row.at(1), row.at(2));
    }
    state += fmt::format("completions: {}\n", Sorted(campaign_, "select user_id, deb_status from lst_obz_complete"));
    const std::string list = Sorted(campaign_, "select phone from lst_obz_cur_mnt");
    state += fmt::format("Inf holds the list: {}\n", Sorted(station_, "select \"Телефон1 (#)\" from Inf") == list);
    std::vector<std::filesystem::path> files = StationFiles();
    std::sort(files.begin(), files.end());
    std::string file_lines;
    if (!files.empty()) {
      std::vector<std::string> lines;
      std::istringstream in(FileBytes(files.back()));
      for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.size() - 1) + ",");
      std::sort(lines.begin(), lines.end());
      for (const auto& line : lines) file_lines += line;
    }
    state += fmt::format("the newest station file holds the list: {}\n", file_lines == list);
    state += "Flag.txt: " + FileBytes(folder_ / "Flag.txt") + "\n";
    return state;
  }

  // The values of `sql`'s rows, each row's joined by "|", the rows sorted and each ended by ",".
  static std::string Sorted(test_support::TestDatabase& database, const std::string& sql) {
    std::vector<std::string> rows;
    for (const auto& row : database.Rows(sql)) {
      std::string line;
      for (const auto& value : row) line += (line.empty() ? "" : "|") + value;
      rows.push_back(line + ",");
    }
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const auto& row : rows) text += row;
    return text;
  }

  // The end state of `day` run once without a stop.
  std::string OneRun(const Day& day) {
    SetUp(day);
    EXPECT_EQ(Start(day, 7), "");
    return EndState();
  }
};

// A stop at each step of the day, by a kill (nothing more is recorded) or a failure, then a
// second start: the day ends as one run leaves it.
TEST_P(DayOnceTest, AStartAfterAStopAtAnyStepEndsTheDayAsOneRun) {
  const std::vector<const char*> fill_steps = {
      "after the control wait", "after the flag is read", "before the 'L' insert", "after the 'L' insert",
      "after the 'S' insert",   "before the commit",      "after the commit",     "after the commit is recorded",
      "during the hand-off",    "after the hand-off is written", "after the hand-off"};
  const struct {
    const Day& day;
    std::vector<const char*> steps;
  } days[] = {
      {kSecondPass, fill_steps},
      {kSwitch, {"after the 'S' insert", "after the commit", "during the hand-off", "after the hand-off is written",
                 "after the hand-off",
                 "after the flag is written", "after the purge"}},
      {kMonthStart, {"after the reset of the flag", "before the month-start insert", "after the month-start insert",
                     "after the commit", "after the hand-off"}},
  };
  for (const auto& d : days) {
    const std::string once = OneRun(d.day);
    for (const char* step : d.steps) {
      // A failure where the run's handlers get to record it; a kill everywhere.
      const bool also_failed = std::string_view(step) == "after the 'L' insert" ||
                               std::string_view(step) == "after the commit" ||
                               std::string_view(step) == "after the flag is written";
      for (const bool kill : {true, false}) {
        if (!kill && !also_failed) continue;
        SCOPED_TRACE(fmt::format("{}: {} {}", d.day.name, kill ? "killed" : "failed", step));
        SetUp(d.day);
        bool stopped = false;
        between_steps_ = [&](std::string_view at) {
          if (stopped) return;
          // The hand-off fails where the station folder has gone after the run checked it.
          if (std::string_view(step) == "during the hand-off" && at == "after the commit is recorded") {
            stopped = true;
            std::filesystem::remove_all(folder_ / "station");
            return;
          }
          if (at != step) return;
          stopped = true;
          if (kill) throw Killed{};
          throw platform::Failure("stopped " + std::string(step));
        };
        EXPECT_NE(Start(d.day, 7), "");
        ASSERT_TRUE(stopped);
        between_steps_ = nullptr;
        std::filesystem::create_directories(folder_ / "station");
        ASSERT_EQ(Start(d.day, 9), "");
        EXPECT_EQ(EndState(), once);
        EXPECT_TRUE(ReadDayRecord(folder_ / kDayRecordName)->Done());
      }
    }
  }
}

// After a day that is done, a second start writes its two log lines and touches nothing else: it
// would fail if it reached for either database.
TEST_P(DayOnceTest, AStartAfterADoneDayChangesNothing) {
  for (const Day& day : {kSecondPass, kSwitch}) {
    SCOPED_TRACE(day.name);
    SetUp(day);
    ASSERT_EQ(Start(day, 7), "");
    const std::string log = FileBytes(folder_ / "When.txt");
    const std::string before = Snapshot();
    const RunSettings settings = settings_;
    settings_.campaign.connection = "sqlite:no-such-campaign.db";
    settings_.station.connection = "sqlite:no-such-station.db";
    EXPECT_EQ(Start(day, 9), "");
    settings_ = settings;
    EXPECT_EQ(LogLines().size(), 4u);
    ASSERT_TRUE(report_.day_was_done);
    const std::string summary = SummaryText(report_);
    EXPECT_NE(summary.find(": the day was done at 2026-"), std::string::npos) << summary;
    EXPECT_NE(summary.find("(exit status 0): nothing to do"), std::string::npos) << summary;
    WriteFile("When.txt", log);
    EXPECT_EQ(Snapshot(), before);
  }
}

// --again is what a second start did before: a whole new day from Flag.txt and the data as they
// are; refused while the day is not done.
TEST_P(DayOnceTest, AgainTopsUpOnceMoreOnlyAfterADoneDay) {
  SetUp(kSecondPass);
  again_ = true;
  const std::string refused = Start(kSecondPass, 7);
  EXPECT_NE(refused.find("--again tops up a day that is done once more, and the run for 15.12.2026 is not done"),
            std::string::npos)
      << refused;
  EXPECT_EQ(LogLines().size(), 1u);
  EXPECT_TRUE(campaign_.Rows("select user_id from lst_obz_cur_mnt").empty());

  again_ = false;
  ASSERT_EQ(Start(kSecondPass, 8), "");
  again_ = true;
  ASSERT_EQ(Start(kSecondPass, 9), "");
  EXPECT_TRUE(report_.day.again);
  EXPECT_EQ(report_.day.rows_added.previous_list, 250);
  EXPECT_EQ(report_.day.rows_added.full_list, 300);
  EXPECT_NE(SummaryText(report_).find("a second top-up of the day (--again): second pass"), std::string::npos);
  EXPECT_EQ(campaign_.Rows("select user_id from lst_obz_cur_mnt").size(), 2u * 550u);
  EXPECT_TRUE(ReadDayRecord(folder_ / kDayRecordName)->again);
  // The day is done again: a plain start does nothing.
  again_ = false;
  ASSERT_EQ(Start(kSecondPass, 10), "");
  EXPECT_TRUE(report_.day_was_done);
  EXPECT_EQ(campaign_.Rows("select user_id from lst_obz_cur_mnt").size(), 2u * 550u);
}

// A switch decided and not finished is finished by the next start, whatever its day, before that
// day's own work; its purge also takes the 'L' completions recorded in between.
TEST_P(DayOnceTest, ADecidedSwitchIsFinishedFirstAlsoLate) {
  SetUp(kSwitch);
  between_steps_ = [](std::string_view at) {
    if (at == "after the flag is written") throw Killed{};
  };
  EXPECT_EQ(Start(kSwitch, 7), "killed");
  between_steps_ = nullptr;
  // Between the kill and the next start, the dialer completes users of the second pass.
  Complete(60001, 7, "L");
  const Day monday{"monday", 12, 21, "1", 0, 0, 0};
  MarkDay("2026-12-21");
  ASSERT_EQ(Start(monday, 7), "");
  EXPECT_TRUE(campaign_.Rows("select user_id from lst_obz_complete where deb_status = 'L'").empty());
  EXPECT_EQ(campaign_.Rows("select user_id from lst_obz_complete where deb_status = 'S'").size(), 5u);
  EXPECT_EQ(FileBytes(folder_ / "Flag.txt"), "1\r\n");
  // Monday's own run followed: a second pass.
  EXPECT_EQ(report_.day.decision.path, FillPath::kSecondPass);
  EXPECT_EQ(ReadDayRecord(folder_ / kDayRecordName)->date, "21.12.2026");
}

// A kill between the commit and its record: the call list against the figures recorded before the
// commit tells whether it committed; where it tells neither, the run refuses and says what to do.
TEST_P(DayOnceTest, AnUnrecordedCommitIsToldFromTheCallList) {
  SetUp(kSecondPass);
  between_steps_ = [](std::string_view at) {
    if (at == "after the commit") throw Killed{};
  };
  EXPECT_EQ(Start(kSecondPass, 7), "killed");
  between_steps_ = nullptr;
  // Someone removed rows of the list meanwhile: the count matches neither.
  campaign_.Execute("delete from lst_obz_cur_mnt where user_id = 100001");
  const std::string refused = Start(kSecondPass, 8);
  EXPECT_NE(refused.find("sent its fill's commit at"), std::string::npos) << refused;
  EXPECT_NE(refused.find("lst_obz_cur_mnt holds 549 rows, 0 before the fill and 550 had it committed"),
            std::string::npos)
      << refused;
  EXPECT_NE(refused.find("start dailyfill again: it finishes the day"), std::string::npos) << refused;
  EXPECT_EQ(campaign_.Rows("select user_id from lst_obz_cur_mnt").size(), 549u);
}

// The station's login and folder are tried before the wait: a run with no control mark in sight
// fails on them at once.
TEST_P(DayOnceTest, AWrongStationFailsBeforeTheWait) {
  SetUp(kSecondPass);
  campaign_.Execute("delete from ctrl_lst_obz");
  settings_.campaign.wait_limit = std::chrono::hours(1);
  const RunSettings good = settings_;
  // The servers' password replaced; a SQLite station has none, and a missing file stands for it.
  const std::regex password("Pwd=[^;]*", std::regex::icase);
  settings_.station.connection = std::regex_search(good.station.connection, password)
                                     ? std::regex_replace(good.station.connection, password, "Pwd=wrong")
                                     : "sqlite:no-such-station.db";
  const std::string login = Start(kSecondPass, 7);
  EXPECT_EQ(login.rfind("station database (", 0), 0u) << login;
  EXPECT_EQ(report_.day.control_tries, 0);
  EXPECT_EQ(PartName(report_.step), "the station check");
  settings_ = good;
  settings_.station.folder = "no-such-folder";
  const std::string folder = Start(kSecondPass, 7);
  EXPECT_NE(folder.find("no-such-folder"), std::string::npos) << folder;
  EXPECT_NE(folder.find("the station folder takes no new file"), std::string::npos) << folder;
  EXPECT_EQ(report_.day.control_tries, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DayOnceTest, testing::ValuesIn(test_support::StationBackends()),
                         test_support::BackendTestName);

}  // namespace
}  // namespace run
