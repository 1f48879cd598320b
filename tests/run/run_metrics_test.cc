// The metrics file's text, read back by a parser of the Prometheus text format, and by promtool.

#include "run/run_metrics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace run {
namespace {

using std::chrono::system_clock;

// Parses the text format as a textfile collector does and fails the test at anything it would
// reject: a CR, a sample of a metric without HELP and TYPE before it, a type other than gauge, a
// value that is no number, a metric's lines split, a sample given twice.
std::map<std::string, double> ParseGauges(const std::string& text) {
  std::map<std::string, double> samples;
  std::set<std::string> helped, typed, finished;
  std::string current;
  EXPECT_EQ(text.find('\r'), std::string::npos) << "lines must end in LF alone";
  EXPECT_TRUE(text.empty() || text.ends_with('\n'));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, name;
    words >> first;
    if (first == "#") {
      std::string kind;
      words >> kind >> name;
      if (name != current) {
        if (!current.empty()) finished.insert(current);
        EXPECT_FALSE(finished.contains(name)) << "lines of " << name << " split: " << line;
        current = name;
      }
      if (kind == "HELP") {
        EXPECT_TRUE(helped.insert(name).second) << line;
      }
      if (kind == "TYPE") {
        std::string type;
        words >> type;
        EXPECT_EQ(type, "gauge") << line;
        EXPECT_TRUE(typed.insert(name).second) << line;
      }
      continue;
    }
    name = first.substr(0, first.find('{'));
    EXPECT_EQ(name, current) << "sample away from its HELP and TYPE: " << line;
    EXPECT_TRUE(helped.contains(name) && typed.contains(name)) << line;
    std::string value, rest;
    words >> value >> rest;
    EXPECT_TRUE(rest.empty()) << line;
    std::size_t used = 0;
    const double number = std::stod(value, &used);
    EXPECT_EQ(used, value.size()) << line;
    EXPECT_TRUE(samples.emplace(first, number).second) << "sample given twice: " << line;
  }
  return samples;
}

system_clock::time_point At(std::int64_t milliseconds) {
  return system_clock::time_point(std::chrono::milliseconds(milliseconds));
}

TEST(RunMetrics, EndOfARunWithoutARecordGivesEveryGaugeFromTheReport) {
  RunReport report;
  report.day.rows_added.previous_list = 250;
  report.day.rows_added.full_list = 5750;
  report.day.hand_off = HandOffFigures{5993, 6000, 0, 2, 7};
  report.day.control_wait_ms = 90500;
  const auto gauges = ParseGauges(EndMetricsText(report, {At(1797323400500), At(1797326999250), 0, "1"}));
  const std::map<std::string, double> expected = {
      {"dailyfill_last_run_start_timestamp_seconds", 1797323400.5},
      {"dailyfill_last_run_end_timestamp_seconds", 1797326999.25},
      {"dailyfill_last_run_heartbeat_timestamp_seconds", 1797326999.25},
      {"dailyfill_last_run_success", 1},
      {"dailyfill_last_run_exit_code", 0},
      {"dailyfill_day_timestamp_seconds", 0},
      {"dailyfill_day_exit_code", 0},
      {"dailyfill_day_success", 1},
      {"dailyfill_rows_added{mark=\"L\"}", 250},
      {"dailyfill_rows_added{mark=\"S\"}", 5750},
      {"dailyfill_rows_added{mark=\"month_start\"}", 0},
      {"dailyfill_call_list_rows", 6000},
      {"dailyfill_exported_rows", 5993},
      {"dailyfill_export_passes", 2},
      {"dailyfill_rows_left_out", 7},
      {"dailyfill_control_wait_seconds", 90.5},
      {"dailyfill_phase_flag", 1},
  };
  EXPECT_EQ(gauges, expected);
}

TEST(RunMetrics, ExitStatusAndPhaseFlagAfterTheRun) {
  const struct {
    int exit_status;
    const char* flag;
    double success, phase_flag;
  } cases[] = {{0, "0", 1, 0}, {1, "1", 0, 1}, {3, "x", 0, -1}, {0, "", 1, -1}, {0, "0 ", 1, -1}};
  for (const auto& c : cases) {
    auto gauges = ParseGauges(EndMetricsText(RunReport{}, {At(10000), At(20000), c.exit_status, c.flag}));
    EXPECT_EQ(gauges["dailyfill_last_run_success"], c.success) << c.exit_status;
    EXPECT_EQ(gauges["dailyfill_last_run_exit_code"], c.exit_status);
    EXPECT_EQ(gauges["dailyfill_phase_flag"], c.phase_flag) << '"' << c.flag << '"';
  }
}

TEST(RunMetrics, WhileARunGoesTheLastRunsOutcomeStays) {
  RunReport report;
  report.day.hand_off = HandOffFigures{0, 6000, 0, 0, 0};
  const std::string previous = EndMetricsText(report, {At(100000), At(200000), 3, "0"});
  const auto gauges = ParseGauges(RunningMetricsText(previous, At(86500000), At(90100000), nullptr));
  EXPECT_EQ(gauges.at("dailyfill_last_run_start_timestamp_seconds"), 86500);
  EXPECT_EQ(gauges.at("dailyfill_last_run_heartbeat_timestamp_seconds"), 90100);
  EXPECT_EQ(gauges.at("dailyfill_last_run_end_timestamp_seconds"), 200);
  EXPECT_EQ(gauges.at("dailyfill_last_run_exit_code"), 3);
  EXPECT_EQ(gauges.at("dailyfill_call_list_rows"), 6000);
  EXPECT_EQ(gauges.size(), ParseGauges(previous).size());
}

// The working days a start found replace those of the last run (a new campaign has none before its
// first start), and a campaign the package's removal retired runs again: the gauge goes.
TEST(RunMetrics, ARunningStartShowsTheWorkingDaysItFoundAndIsNoLongerRetired) {
  RunReport report;
  report.working_days.emplace();
  report.working_days->next_due = At(1000000);
  const std::string retired = std::string("# HELP ") + std::string(kRetiredMetric) + " r\n# TYPE " +
                              std::string(kRetiredMetric) + " gauge\n" + std::string(kRetiredMetric) + " 300\n";
  const std::string previous = EndMetricsText(report, {At(100000), At(200000), 0, "0"}) + retired;
  ASSERT_EQ(ParseGauges(previous).count(std::string(kRetiredMetric)), 1u);
  WorkingDaysFigures found;
  found.next_due = At(2000000);
  found.overdue_after = std::chrono::hours(23);
  for (const std::string& before : {previous, std::string()}) {
    const auto gauges = ParseGauges(RunningMetricsText(before, At(1500000), At(1500000), &found));
    EXPECT_EQ(gauges.at("dailyfill_next_working_day_due_timestamp_seconds"), 2000) << before;
    EXPECT_EQ(gauges.at("dailyfill_wait_limit_seconds"), 82800) << before;
    EXPECT_EQ(gauges.count(std::string(kRetiredMetric)), 0u) << before;
  }
}

TEST(RunMetrics, StartWithoutAUsablePreviousFileHoldsTheStartAlone) {
  const std::map<std::string, double> start_only = {{"dailyfill_last_run_start_timestamp_seconds", 42},
                                                    {"dailyfill_last_run_heartbeat_timestamp_seconds", 42}};
  // No file; a file of someone else's lines; a file edited on Windows, its lines ending in CR LF.
  for (const std::string previous : {"", "other_metric 1\n# a comment\n\n", "dailyfill_last_run_start_timestamp_seconds 1\r\n"}) {
    EXPECT_EQ(ParseGauges(RunningMetricsText(previous, At(42000), At(42000), nullptr)), start_only) << previous;
  }
  const auto kept = ParseGauges(RunningMetricsText(
      "# HELP dailyfill_export_passes p\r\n# TYPE dailyfill_export_passes gauge\r\ndailyfill_export_passes 2\r\n", At(42000),
      At(42000), nullptr));
  EXPECT_EQ(kept.at("dailyfill_export_passes"), 2);
}

// The day gauges of a start that read no record of its day: those the last file holds, unless the
// start failed (or was stopped) on a later day than theirs; then its own day with its exit status,
// so that the alerts take the failure for that day's. Monday's gauges, labelled as a file holds them.
TEST(RunMetrics, AStartWithoutItsRecordKeepsTheDayGaugesUnlessItFailedOnALaterDay) {
  RunReport monday;
  monday.day.decision.day.date = platform::DateOf(2026, 12, 14);
  monday.day.exit_status = 0;
  monday.day.done = "2026-12-14 07:31:00";
  monday.record = monday.day;
  const std::string previous = WithCampaignLabel(EndMetricsText(monday, {At(100000), At(200000), 0, "0"}), "north");
  const auto seconds = [](int day) {
    return std::chrono::duration<double>(platform::UniversalTimeOf(platform::DateOf(2026, 12, day)).time_since_epoch())
        .count();
  };
  const struct {
    int day, exit_status;
    int shown_day, day_exit_code;
  } cases[] = {
      {15, 1, 15, 1},      // a failure on Tuesday: Tuesday's
      {15, 143, 15, 143},  // a stop on Tuesday: Tuesday's, unfinished
      {15, 0, 14, 0},      // a start that read no record and ended well (a weekend's): Monday's stay
      {14, 1, 14, 0},      // a failure on Monday after Monday was done: Monday's stay
  };
  for (const auto& c : cases) {
    RunReport report;
    report.day.decision.day.date = platform::DateOf(2026, 12, c.day);
    const auto gauges = ParseGauges(
        WithCampaignLabel(EndMetricsText(report, {At(300000), At(400000), c.exit_status, "0"}, previous), "north"));
    EXPECT_EQ(gauges.at("dailyfill_day_timestamp_seconds{campaign=\"north\"}"), seconds(c.shown_day))
        << c.day << " " << c.exit_status;
    EXPECT_EQ(gauges.at("dailyfill_day_exit_code{campaign=\"north\"}"), c.day_exit_code) << c.day << " " << c.exit_status;
  }
}

// Every sample carries its campaign, first among its labels; a campaign label carried over from a
// file another campaign wrote is replaced; comments and the values stay as they were.
TEST(RunMetrics, EverySampleIsLabelledWithItsCampaign) {
  const struct {
    const char* campaign;
    const char* text;
    const char* labelled;
  } cases[] = {
      {"north", "# HELP dailyfill_phase_flag f\n# TYPE dailyfill_phase_flag gauge\ndailyfill_phase_flag 1\n",
       "# HELP dailyfill_phase_flag f\n# TYPE dailyfill_phase_flag gauge\ndailyfill_phase_flag{campaign=\"north\"} 1\n"},
      {"north", "dailyfill_rows_added{mark=\"L\"} 250\n", "dailyfill_rows_added{campaign=\"north\",mark=\"L\"} 250\n"},
      {"south", "dailyfill_rows_added{campaign=\"north\",mark=\"S\"} 5\ndailyfill_exported_rows{campaign=\"north\"} 6\n",
       "dailyfill_rows_added{campaign=\"south\",mark=\"S\"} 5\ndailyfill_exported_rows{campaign=\"south\"} 6\n"},
      {"a\"b\\c", "dailyfill_phase_flag 0\n", "dailyfill_phase_flag{campaign=\"a\\\"b\\\\c\"} 0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithCampaignLabel(c.text, c.campaign), c.labelled) << c.text;

  // A whole run's file stays one a collector reads, each gauge under its labelled name.
  RunReport report;
  report.day.rows_added.previous_list = 250;
  const auto gauges = ParseGauges(WithCampaignLabel(EndMetricsText(report, {At(10000), At(20000), 0, "0"}), "north"));
  EXPECT_EQ(gauges.at("dailyfill_rows_added{campaign=\"north\",mark=\"L\"}"), 250);
  EXPECT_EQ(gauges.at("dailyfill_last_run_exit_code{campaign=\"north\"}"), 0);
  EXPECT_EQ(gauges.size(), ParseGauges(EndMetricsText(report, {At(10000), At(20000), 0, "0"})).size());
}

// The campaign is the settings file's name: one named with bytes that are no UTF-8 (north\xE9.ini,
// named in Latin-1) or with a control character still gives a file a collector reads whole, the
// name shown as the program shows it everywhere else.
TEST(RunMetrics, ACampaignOfAnyBytesKeepsTheFileValid) {
#ifdef _WIN32
  GTEST_SKIP() << "promtool is a Linux program";
#else
  const struct {
    const char* campaign;
    const char* label;
  } cases[] = {
      {"north\xE9", "{campaign=\"north\\\\xE9\"}"},
      {"\xFF\xFE", "{campaign=\"\\\\xFF\\\\xFE\"}"},
      {"two\nlines", "{campaign=\"two\\\\x0Alines\"}"},
      {"\x1B[31mred", "{campaign=\"\\\\x1B[31mred\"}"},
      {"север", "{campaign=\"север\"}"},
  };
  const test_support::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = WithCampaignLabel(EndMetricsText(RunReport{}, {At(10000), At(20000), 0, "0"}), c.campaign);
    EXPECT_NE(text.find(std::string("\ndailyfill_last_run_exit_code") + c.label + " 0\n"), std::string::npos) << text;
    std::ofstream(folder / "run.prom", std::ios::binary | std::ios::trunc) << text;
    const std::string command = std::string(PROMTOOL) + " check metrics < " + (folder / "run.prom").string() + " > " +
                                (folder / "promtool.txt").string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << test_support::FileBytes(folder / "promtool.txt");
  }
#endif
}

}  // namespace
}  // namespace run
