#pragma once
// A working folder with When.txt and Flag.txt, a station database of one backend and a campaign
// database beside it (of the same backend where it holds one), and a clock the test sets: what a
// run of TForm1 needs.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/unit1.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

namespace run {

// What a run told its output.
struct RecordedOutput final : RunOutput {
  void Started(const platform::LocalTime& moment, const WorkingDaysFigures* days) override {
    started.push_back(moment);
    working_days = days != nullptr ? std::optional(*days) : std::nullopt;
  }
  void Alive() override { ++alive; }
  void Warning(std::string_view text) override { warnings.emplace_back(text); }
  void Notice(std::string_view text) override { notices.emplace_back(text); }

  std::vector<platform::LocalTime> started;
  std::optional<WorkingDaysFigures> working_days;  // as the last start gave them
  int alive = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> notices;
};

// A kill: no handler of the run sees it, so nothing is recorded after the step it comes at.
struct Killed {};

class RunFixture : public testing::Test {
 protected:
  explicit RunFixture(test_support::Backend backend);

  // A run of TForm1 on the fixture's folder and databases.
  std::unique_ptr<TForm1> MakeForm();
  // Performs a run (or another of TForm1's actions); returns "", the failure's message or "killed".
  // Its report is then in `report_`.
  std::string Run(void (TForm1::*action)() = &TForm1::FormShow);
  // A run killed at the step `kill_at` names (between_steps_'s argument); none where it is null.
  std::string RunKilledAt(const char* kill_at);

  // `count` users from `first` on, each with the phone 7916 followed by the user id.
  void AddUsers(const std::string& table, int first, int count);
  // `count` users from `first` on completed with `status` in lst_obz_complete.
  void Complete(int first, int count, const char* status);
  // Removes the day record, so that the next run takes its day as not begun: for tables of runs of
  // one date that each stand for a day of their own.
  void ForgetDay();
  // Every file of the folder with its bytes and every row of the campaign tables and Inf, to see
  // that something changed nothing.
  std::string Snapshot();

  // Today's control mark (or that of another date, "2026-12-15") in ctrl_lst_obz.
  void MarkDay(const std::string& iso_date);
  void WriteFile(const std::string& name, const std::string& content);
  // The lines of When.txt.
  std::vector<std::string> LogLines() const;
  // The phones of Inf in the table's order, NULL as "<null>".
  std::vector<std::string> InfPhones();
  // The station files in the station folder.
  std::vector<std::filesystem::path> StationFiles() const;

  test_support::TempFolder folder_;
  test_support::TestDatabase campaign_;
  test_support::TestDatabase station_;
  test_support::FakeClock clock_{2026, 12, 15};  // a Tuesday
  RunSettings settings_;
  platform::TimeSettings time_settings_;
  RunReport report_;  // of the last Run(), also when it failed
  RecordedOutput output_;  // of every run of the fixture
  std::ostream* verbose_ = nullptr;  // the runs' verbose trace
  std::ostream* status_ = nullptr;   // the runs' terminal
  bool again_ = false;               // the runs' --again
  // Called between the steps of the runs: throwing from it stops a run there.
  std::function<void(std::string_view)> between_steps_;
};

// A fixture on the backend of its test's parameter.
class BackendRunTest : public RunFixture, public testing::WithParamInterface<test_support::Backend> {
 protected:
  BackendRunTest() : RunFixture(GetParam()) {}
};

}  // namespace run
