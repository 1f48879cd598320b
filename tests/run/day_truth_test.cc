// The day's truth after any stop: the day's outcome lives in its record, so a start that finishes
// a day reports the whole day and ends as the day does; the station gets the day's list under one
// file name; a day whose fill committed is finished by the next start whatever its date, and one
// whose fill never committed is missed, not filled later.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/temporary_file.h"
#include "run/day_record.h"
#include "run/run_fixture.h"
#include "run/run_metrics.h"
#include "run/run_summary.h"
#include "support/file_bytes.h"

namespace run {
namespace {

using test_support::Backend;
using test_support::FileBytes;

class DayTruthTest : public BackendRunTest {
 protected:
  // Starts a run at `hour` of 2026-12-`day`: "" when it completed, its failure, or "killed".
  std::string Start(int day, int hour, const char* kill_at = nullptr) {
    clock_.Set(2026, 12, day, hour);
    return RunKilledAt(kill_at);
  }

  DayRecord Record() { return *ReadDayRecord(folder_ / kDayRecordName); }

  // The gauges the metrics file would hold after the last start, with `exit_status`.
  std::string Metrics(int exit_status) { return EndMetricsText(report_, {{}, {}, exit_status, "0"}); }

  static bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// One phone the station cannot take and max_left_out = 0: a clean run exits 1. Killed between the
// hand-off and the day's end, the next start does not make it a success: it reports the day's
// hand-off as the first start made it and ends with exit 1; a start after that finds the day done
// with that outcome and exits 0, the day's gauges still saying it failed.
TEST_P(DayTruthTest, AFailedDayStaysFailedWhoeverFinishesIt) {
  settings_.station.max_left_out = 0;
  MarkDay("2026-12-15");
  if (campaign_.backend() == Backend::kPostgresOdbc) {
    campaign_.Execute("alter table lst_obz_cur_mnt alter column phone type varchar(40)");
  }
  campaign_.Execute("insert into lst_obz_cur_mnt (user_id, phone) values (1, '79160000001'), (2, '7916\n0000002'), "
                    "(3, '79160000003')");
  EXPECT_EQ(Start(15, 7, "after the hand-off"), "killed");
  const std::vector<std::filesystem::path> files = StationFiles();
  ASSERT_EQ(files.size(), 1u);

  const std::string finished = Start(15, 9);
  EXPECT_EQ(finished, "1 rows were left out of the hand-off to the station, more than max_left_out (0) of [station] "
                      "allows");
  const std::string summary = SummaryText(report_);
  EXPECT_TRUE(Holds(summary, "finished the day a run before stopped partway")) << summary;
  EXPECT_TRUE(Holds(summary, "handed over:   2 rows to Inf and " + files[0].string())) << summary;
  EXPECT_TRUE(Holds(summary, "rows left out: 1\n")) << summary;
  EXPECT_EQ(StationFiles(), files);
  EXPECT_EQ(Record().exit_status, 1);
  EXPECT_TRUE(Record().Done());
  EXPECT_TRUE(Holds(Metrics(1), "dailyfill_day_exit_code 1\n"));
  EXPECT_TRUE(Holds(Metrics(1), "dailyfill_exported_rows 2\n"));

  EXPECT_EQ(Start(15, 10), "");
  const std::string done = SummaryText(report_);
  EXPECT_TRUE(Holds(done, "the day was done at 2026-12-15 09:30:00 (exit status 1: 1 rows were left out")) << done;
  EXPECT_TRUE(Holds(done, "handed over:   2 rows to Inf")) << done;
  const std::string metrics = Metrics(0);
  EXPECT_TRUE(Holds(metrics, "dailyfill_last_run_success 1\n")) << metrics;
  EXPECT_TRUE(Holds(metrics, "dailyfill_day_success 0\n")) << metrics;
  EXPECT_TRUE(Holds(metrics, "dailyfill_day_exit_code 1\n")) << metrics;
}

// A run killed after its station file reached the folder, before the hand-off was recorded: the
// next start adopts that file rather than writing a second one for the day.
TEST_P(DayTruthTest, TheStationGetsTheDaysListOnce) {
  MarkDay("2026-12-15");
  AddUsers("lst_obz_cur_mnt_prev", 1, 40);
  settings_.station.max_left_out = 0;
  // Killed with the file renamed into the folder and the hand-off not recorded.
  EXPECT_EQ(Start(15, 7, "after the hand-off is written"), "killed");
  const std::vector<std::filesystem::path> files = StationFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string list = FileBytes(files[0]);
  EXPECT_EQ(Start(15, 9), "");
  EXPECT_EQ(StationFiles(), files);
  EXPECT_EQ(FileBytes(files[0]), list);
  EXPECT_TRUE(Record().Done());

  // The file gone as well (a station that moves what it read): its figures were recorded before
  // it was renamed into the folder, so the station took it. The start records the hand-off as
  // made with those figures and writes no second file.
  ForgetDay();
  WriteFile("Flag.txt", "0\r\n");
  MarkDay("2026-12-16");
  EXPECT_EQ(Start(16, 7, "after the hand-off is written"), "killed");
  const std::optional<HandOffFigures> written = Record().hand_off;
  ASSERT_TRUE(written);
  for (const auto& file : StationFiles()) std::filesystem::remove(file);
  EXPECT_EQ(Start(16, 9), "");
  EXPECT_TRUE(StationFiles().empty());
  EXPECT_TRUE(Record().Done());
  ASSERT_TRUE(Record().hand_off);
  EXPECT_EQ(Record().hand_off->rows, written->rows);
  EXPECT_EQ(Record().hand_off->file_bytes, written->file_bytes);
  EXPECT_TRUE(Holds(SummaryText(report_), fmt::format("handed over:   {} rows to Inf", written->rows)));
}

// Two runs sharing a station folder in the same second name the same station file: the second
// never replaces the first's file. Found before Inf is touched, or only at the rename (the other
// file made meanwhile), the day's list goes under the next second's name, recorded as the day's
// file.
TEST_P(DayTruthTest, AnotherRunsFileOfTheSameNameStays) {
  MarkDay("2026-12-15");
  AddUsers("lst_obz_cur_mnt_prev", 1, 40);
  for (const bool at_the_rename : {false, true}) {
    SCOPED_TRACE(at_the_rename ? "made at the rename" : "there before");
    ForgetDay();
    std::filesystem::remove_all(folder_ / "station");
    std::filesystem::create_directory(folder_ / "station");
    const std::filesystem::path others = folder_ / "station" / "15122026073000.txt";
    if (!at_the_rename) WriteFile("station/15122026073000.txt", "another run's list\r\n");
    between_steps_ = [&](std::string_view step) {
      if (at_the_rename && step == "after the hand-off's figures are recorded" && !std::filesystem::exists(others)) {
        WriteFile("station/15122026073000.txt", "another run's list\r\n");
      }
    };
    clock_.Set(2026, 12, 15, 7, 30);
    EXPECT_EQ(Run(), "");
    between_steps_ = nullptr;
    EXPECT_EQ(FileBytes(others), "another run's list\r\n");
    const std::vector<std::filesystem::path> files = StationFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(Record().station_file, "15122026073001.txt");
    EXPECT_TRUE(Record().Done());
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const auto& file) { return platform::IsTemporaryFileName(file.filename()); }),
              0);
    EXPECT_NE(output_.warnings.back().find("is another run's file of the same name: the list goes to "
                                           "15122026073001.txt"),
              std::string::npos)
        << output_.warnings.back();
    EXPECT_EQ(InfPhones().size(), campaign_.Rows("select phone from lst_obz_cur_mnt").size());
  }
}

// Friday's fill committed and its hand-off failed (the file's name taken by a folder). A start on
// Saturday finishes Friday: its list reaches the station under Friday's file name, by Friday's
// rules, and the weekend start says so.
TEST_P(DayTruthTest, AnUnfinishedFridayIsHandedOverOnSaturday) {
  MarkDay("2026-12-18");
  AddUsers("lst_obz_cur_mnt_prev", 1, 40);
  const std::filesystem::path blocker = folder_ / "station" / "18122026073000.txt";
  std::filesystem::create_directory(blocker);
  const std::string failed = Start(18, 7);
  EXPECT_NE(failed, "");
  EXPECT_EQ(Record().station_file, "18122026073000.txt");
  EXPECT_TRUE(Record().handed_over.empty());
  std::filesystem::remove(blocker);

  EXPECT_EQ(Start(19, 0), "");
  EXPECT_EQ(report_.day.decision.path, FillPath::kDayOff);
  ASSERT_TRUE(report_.earlier_day.has_value());
  EXPECT_EQ(report_.earlier_day->date, "18.12.2026");
  EXPECT_EQ(InfPhones().size(), 40u);
  ASSERT_EQ(StationFiles().size(), 1u);
  EXPECT_EQ(StationFiles()[0].filename(), "18122026073000.txt");
  const DayRecord friday = Record();
  EXPECT_EQ(friday.date, "18.12.2026");
  EXPECT_TRUE(friday.Done());
  const std::string summary = SummaryText(report_);
  EXPECT_TRUE(Holds(summary, "run of Saturday 19.12.2026: weekend, nothing to do\n")) << summary;
  EXPECT_TRUE(Holds(summary, "earlier day:   Friday 18.12.2026 finished")) << summary;
  EXPECT_EQ(LogLines().size(), 3u);  // Friday's start line, Saturday's two
}

// On a working day the earlier day's switch is decided after today's control mark and before
// today's flag is read; today's hand-off carries the whole list, with no late file for the
// earlier day.
TEST_P(DayTruthTest, AnUnfinishedDayBeforeAWorkingDayLetsTodaysHandOffCarryTheList) {
  MarkDay("2026-12-18");
  AddUsers("lst_obz_cur_mnt_prev", 1, 40);
  Complete(1, 40, "L");  // the first pass completes the previous list: Friday switches
  AddUsers("lst_obz_cur_mnt_all", 100001, 30);
  EXPECT_EQ(Start(18, 7, "after the commit is recorded"), "killed");
  EXPECT_TRUE(StationFiles().empty());

  MarkDay("2026-12-21");
  EXPECT_EQ(Start(21, 7), "");
  ASSERT_TRUE(report_.earlier_day.has_value());
  EXPECT_TRUE(report_.earlier_day->decision.switches);
  // Friday's switch made Monday a second pass.
  EXPECT_EQ(report_.day.decision.path, FillPath::kSecondPass);
  EXPECT_TRUE(campaign_.Rows("select user_id from lst_obz_complete where deb_status = 'L'").empty());
  ASSERT_EQ(StationFiles().size(), 1u);
  EXPECT_EQ(StationFiles()[0].filename().string().substr(0, 8), "21122026");
  EXPECT_EQ(InfPhones().size(), static_cast<std::size_t>(std::stoi(
                                    campaign_.Rows("select count(*) from lst_obz_cur_mnt").at(0).at(0))));
  EXPECT_EQ(Record().date, "21.12.2026");
  EXPECT_TRUE(Holds(SummaryText(report_), "earlier day:   Friday 18.12.2026 finished")) << SummaryText(report_);
}

// A day whose fill never committed is missed: the next day's start warns and fills its own day.
TEST_P(DayTruthTest, ADayWhoseFillNeverCommittedIsMissed) {
  MarkDay("2026-12-17");
  AddUsers("lst_obz_cur_mnt_prev", 1, 40);
  EXPECT_EQ(Start(17, 7, "after the 'L' insert"), "killed");
  MarkDay("2026-12-18");
  output_.warnings.clear();
  EXPECT_EQ(Start(18, 7), "");
  // Warned once, with what stopped it; the summary names it among the missed days.
  ASSERT_EQ(output_.warnings.size(), 1u) << ::testing::PrintToString(output_.warnings);
  EXPECT_TRUE(Holds(output_.warnings[0], "the day 17.12.2026 stopped before its fill committed")) << output_.warnings[0];
  EXPECT_TRUE(Holds(SummaryText(report_), "missed:        the working day Thursday 17.12.2026 went by without its run"))
      << SummaryText(report_);
  EXPECT_EQ(Record().date, "18.12.2026");
  EXPECT_EQ(campaign_.Rows("select user_id from lst_obz_cur_mnt").size(), 40u);
}

// --again on a day whose decided switch was left unfinished finishes the switch, then tops up, and
// says both.
TEST_P(DayTruthTest, AgainWithASwitchPendingFinishesTheSwitchThenTopsUp) {
  MarkDay("2026-12-15");
  AddUsers("lst_obz_cur_mnt_prev", 1, 40);
  Complete(1, 40, "L");
  AddUsers("lst_obz_cur_mnt_all", 100001, 30);
  EXPECT_EQ(Start(15, 7, "after the flag is written"), "killed");
  again_ = true;
  EXPECT_EQ(Start(15, 9), "");
  again_ = false;
  EXPECT_TRUE(campaign_.Rows("select user_id from lst_obz_complete where deb_status = 'L'").empty());
  EXPECT_EQ(report_.day.decision.path, FillPath::kSecondPass);
  const std::string summary = SummaryText(report_);
  EXPECT_TRUE(Holds(summary, "a second top-up of the day (--again): second pass")) << summary;
  EXPECT_TRUE(Holds(summary, "switch:        the switch to the second pass that the run for 15.12.2026 decided is "
                             "finished"))
      << summary;
  EXPECT_TRUE(Record().again);
}

INSTANTIATE_TEST_SUITE_P(Backends, DayTruthTest, testing::Values(Backend::kSqlite, Backend::kPostgresOdbc),
                         test_support::BackendTestName);

}  // namespace
}  // namespace run
