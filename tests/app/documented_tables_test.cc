// The README and the alert rules against the program's tables of settings keys and exit
// statuses: a key or a status added, renamed or dropped in one place and not the other fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings_file.h"
#include "dialer/station_settings.h"
#include "platform/host_conventions.h"
#include "run/exit_status.h"
#include "run/run_metrics.h"
#include "support/file_bytes.h"

namespace app {
namespace {

const std::filesystem::path kSource = DAILYFILL_SOURCE_DIR;

std::string Readme() { return test_support::FileBytes(kSource / "README.md"); }

// The lines of `text` from the one after the first line starting with `first` up to the first
// line, after that, starting with `end`.
std::vector<std::string> LinesBetween(const std::string& text, const std::string& first, const std::string& end) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line) && !line.starts_with(first)) {
  }
  std::vector<std::string> between;
  while (std::getline(lines, line) && !line.starts_with(end)) between.push_back(line);
  return between;
}

TEST(DocumentedTablesTest, TheReadmesSettingsBlockIsTheProgramsSettings) {
#ifdef _WIN32
  GTEST_SKIP() << "the README's settings block shows the Linux defaults; Windows has its own station folder";
#endif
  const std::string readme = Readme();
  const std::size_t section = readme.find("\n## Settings\n");
  ASSERT_NE(section, std::string::npos) << "the README has no Settings section";
  std::string block;
  for (const std::string& line : LinesBetween(readme.substr(section), "```ini", "```")) block += line + "\n";
  std::string expected = SettingsBlock();
#ifdef _WIN32
  // The README shows the Linux default of the station folder.
  const std::string windows_folder = std::string("folder = ") + std::string(platform::kDefaultStationFolder);
  expected.replace(expected.find(windows_folder), windows_folder.size(), "folder = station");
#endif
  EXPECT_EQ(block, expected) << "the README's settings block and --help disagree";
}

TEST(DocumentedTablesTest, TheReadmesExitStatusesAreTheProgramsTable) {
  const std::vector<std::string> rows = LinesBetween(Readme(), "| exit status | meaning |", "\n");
  std::vector<std::string> statuses;
  for (const std::string& row : rows) {
    if (row.empty() || !row.starts_with("| ")) break;
    if (row.starts_with("| ---")) continue;
    const std::size_t bar = row.find(" | ", 2);
    ASSERT_NE(bar, std::string::npos) << row;
    const std::string status = row.substr(2, bar - 2);
    statuses.push_back(status);
    for (const run::ExitStatusRow& known : run::ExitStatuses()) {
      if (known.status != status) continue;
      EXPECT_TRUE(row.substr(bar + 3).starts_with(known.meaning))
          << "the README's exit status " << status << " does not start with \"" << known.meaning << "\": " << row;
    }
  }
  std::vector<std::string> expected;
  for (const run::ExitStatusRow& row : run::ExitStatuses()) expected.emplace_back(row.status);
  EXPECT_EQ(statuses, expected);
}

// The README lists every gauge a run writes, in the paragraph on metrics_file, and no other.
TEST(DocumentedTablesTest, TheReadmesMetricsAreThoseARunWrites) {
  const std::string readme = Readme();
  const std::size_t begin = readme.find("`metrics_file` is replaced");
  ASSERT_NE(begin, std::string::npos) << "the README has no paragraph on metrics_file";
  const std::size_t end = readme.find("\n\n", begin);
  const std::string paragraph = readme.substr(begin, end - begin);
  std::set<std::string> documented;
  const std::regex name(R"(`(dailyfill_[a-z_]+))");
  for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), name); it != std::sregex_iterator(); ++it) {
    documented.insert((*it)[1]);
  }
  std::set<std::string> written;
  run::RunReport report;
  report.working_days.emplace();  // a start that could review the working days writes their gauges too
  const std::string metrics = run::EndMetricsText(report, run::RunEnd{});
  const std::regex type(R"(# TYPE (\w+) gauge)");
  for (auto it = std::sregex_iterator(metrics.begin(), metrics.end(), type); it != std::sregex_iterator(); ++it) {
    written.insert((*it)[1]);
  }
  EXPECT_EQ(documented, written);
}

// Each alert's conditions on the exit codes of the last start and of the day ("== 3", "!= 0"), in
// the groups its expression joins with "or": every condition of one group must hold for it to fire.
using Conditions = std::vector<std::pair<std::string, int>>;
std::map<std::string, std::vector<Conditions>> ExitCodeConditions(const std::string& rules) {
  std::map<std::string, std::vector<Conditions>> alerts;
  const std::regex alert_line(R"(^\s*- alert: (\w+))");
  const std::regex or_line(R"(^\s*or\b)");
  const std::regex condition(R"(dailyfill_(?:last_run|day)_exit_code\s*(==|!=)\s*(\d+))");
  std::istringstream lines(rules);
  std::string line;
  std::string alert;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, alert_line)) {
      alert = match[1];
      alerts[alert].emplace_back();
    } else if (line.find("- record:") != std::string::npos || line.find("labels:") != std::string::npos) {
      alert.clear();
    } else if (!alert.empty() && !line.starts_with("#") && line.find('#') == std::string::npos) {
      if (std::regex_search(line, or_line)) alerts[alert].emplace_back();
      for (auto it = std::sregex_iterator(line.begin(), line.end(), condition); it != std::sregex_iterator(); ++it) {
        alerts[alert].back().emplace_back((*it)[1], std::stoi((*it)[2]));
      }
    }
  }
  return alerts;
}

// A failed start writes its exit status as the last start's and, in its day record, as the day's.
TEST(DocumentedTablesTest, EveryFailedRunRaisesOneAlert) {
  const auto alerts = ExitCodeConditions(test_support::FileBytes(kSource / "deploy" / "dailyfill-alerts.yml"));
  ASSERT_FALSE(alerts.empty());
  for (const run::ExitStatusRow& row : run::ExitStatuses()) {
    if (!row.in_metrics) continue;
    // 128+N: the signals a run is stopped by (SIGHUP, SIGINT, SIGTERM).
    const std::vector<int> codes =
        row.status == "128+N" ? std::vector<int>{129, 130, 143} : std::vector<int>{std::stoi(std::string(row.status))};
    for (const int code : codes) {
      std::vector<std::string> raised;
      for (const auto& [alert, groups] : alerts) {
        const bool fires = std::any_of(groups.begin(), groups.end(), [&](const Conditions& conditions) {
          return !conditions.empty() && std::all_of(conditions.begin(), conditions.end(), [&](const auto& c) {
            return (c.first == "==") == (code == c.second);
          });
        });
        if (fires) raised.push_back(alert);
      }
      EXPECT_EQ(raised.size(), code == run::kRunSucceeded ? 0u : 1u) << "exit status " << code << " raises "
                                                                      << testing::PrintToString(raised);
    }
  }
}

}  // namespace
}  // namespace app
