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

// One comparison of an exit code with a number ("> 0", "!= 3"), and whether `code` passes it.
struct Comparison {
  std::string op;
  int number = 0;
  bool Holds(int code) const {
    if (op == "==") return code == number;
    if (op == "!=") return code != number;
    if (op == ">") return code > number;
    if (op == "<") return code < number;
    if (op == ">=") return code >= number;
    return code <= number;
  }
};
// The comparisons of one part of an expression: every one must hold.
using Conditions = std::vector<Comparison>;
// An alert's expression as its lines join the parts: a line starting with "or" begins another part
// that fires it, one starting with "unless" a part that keeps it quiet.
struct AlertConditions {
  std::vector<Conditions> fires_when;
  std::vector<Conditions> quiet_when;
};

// Each alert's comparisons of the exit codes of the last start and of the day, as its rule in
// `rules` writes them ("last_over_time(dailyfill_day_exit_code[14d]) > 0 < 128 != 3").
std::map<std::string, AlertConditions> ExitCodeConditions(const std::string& rules) {
  std::map<std::string, AlertConditions> alerts;
  const std::regex alert_line(R"(^\s*- alert: (\w+))");
  const std::regex exit_code(R"(dailyfill_(?:last_run|day)_exit_code(?:\[\w+\]\))?((?:\s*(?:==|!=|>=|<=|>|<)\s*\d+)+))");
  const std::regex comparison(R"((==|!=|>=|<=|>|<)\s*(\d+))");
  std::istringstream lines(rules);
  std::string line;
  AlertConditions* alert = nullptr;
  Conditions* part = nullptr;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, alert_line)) {
      alert = &alerts[match[1]];
      part = &alert->fires_when.emplace_back();
      continue;
    }
    if (line.find("- record:") != std::string::npos || line.find("labels:") != std::string::npos) alert = nullptr;
    if (alert == nullptr || line.find('#') != std::string::npos) continue;
    const std::string words = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (words.starts_with("or ") || words == "or") part = &alert->fires_when.emplace_back();
    if (words.starts_with("unless ")) part = &alert->quiet_when.emplace_back();
    for (auto it = std::sregex_iterator(line.begin(), line.end(), exit_code); it != std::sregex_iterator(); ++it) {
      const std::string chain = (*it)[1];
      for (auto c = std::sregex_iterator(chain.begin(), chain.end(), comparison); c != std::sregex_iterator(); ++c) {
        part->push_back({(*c)[1], std::stoi((*c)[2])});
      }
    }
  }
  return alerts;
}

// Whether one of `parts` that compares exit codes at all holds for `code`.
bool AnyHolds(const std::vector<Conditions>& parts, int code) {
  return std::any_of(parts.begin(), parts.end(), [&](const Conditions& conditions) {
    return !conditions.empty() &&
           std::all_of(conditions.begin(), conditions.end(), [&](const Comparison& c) { return c.Holds(code); });
  });
}

// A failed start writes its exit status as the last start's and, in its day record, as the day's:
// each failure raises one alert, the one of this table, and a stop (128+N) none by itself. The
// missed-day rule leaves a day to the alert its own start's exit status raised, and takes a day
// that a stop left unfinished.
TEST(DocumentedTablesTest, EveryFailedRunRaisesOneAlert) {
  const std::map<std::string, std::vector<std::string>> alert_of = {
      {"0", {}},
      {"1", {"DailyfillRunFailed"}},
      {"2", {"DailyfillRunFailed"}},
      {"3", {"DailyfillControlMarkMissing"}},
      {"128+N", {}},
  };
  const auto alerts = ExitCodeConditions(test_support::FileBytes(kSource / "deploy" / "dailyfill-alerts.yml"));
  ASSERT_TRUE(alerts.contains("DailyfillWorkingDayMissed"));
  for (const run::ExitStatusRow& row : run::ExitStatuses()) {
    if (!row.in_metrics) continue;
    ASSERT_TRUE(alert_of.contains(std::string(row.status))) << "exit status " << row.status << " has no alert in the table";
    // 128+N: the signals a run is stopped by (SIGHUP, SIGINT, SIGTERM).
    const std::vector<int> codes =
        row.status == "128+N" ? std::vector<int>{129, 130, 143} : std::vector<int>{std::stoi(std::string(row.status))};
    for (const int code : codes) {
      std::vector<std::string> raised;
      for (const auto& [alert, conditions] : alerts) {
        if (AnyHolds(conditions.fires_when, code)) raised.push_back(alert);
      }
      EXPECT_EQ(raised, alert_of.at(std::string(row.status))) << "exit status " << code;
      if (code == run::kRunSucceeded) continue;
      EXPECT_EQ(AnyHolds(alerts.at("DailyfillWorkingDayMissed").quiet_when, code), !raised.empty())
          << "exit status " << code << ": the missed-day rule must leave the day to its failure's alert, and only then";
    }
  }
}

// Each rule of an alert rules file (or of the README's block of them) by its kind, name and
// expression, as the README shows them: "- alert: NAME", then the expression under "  expr:".
std::string RuleCores(const std::string& yaml) {
  const std::regex rule(R"(^\s*- (alert|record): (\S+)$)");
  std::istringstream lines(yaml);
  std::string cores;
  std::size_t block_indent = std::string::npos;  // of the "expr: |" line whose block is being read
  bool want_expr = false;
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    if (block_indent != std::string::npos) {
      if (indent < line.size() && indent > block_indent) {
        cores += "  " + line.substr(block_indent) + "\n";
        continue;
      }
      block_indent = std::string::npos;
    }
    if (std::regex_match(line, match, rule)) {
      cores += "- " + match[1].str() + ": " + match[2].str() + "\n";
      want_expr = true;
    } else if (want_expr && line.compare(indent, 5, "expr:") == 0) {
      cores += "  " + line.substr(indent) + "\n";
      if (line.substr(indent) == "expr: |") block_indent = indent;
      want_expr = false;
    }
  }
  return cores;
}

// The README's block of the rules' cores is the rules file's, rule for rule.
TEST(DocumentedTablesTest, TheReadmesAlertRulesAreTheRulesFile) {
  const std::string readme = Readme();
  const std::size_t chapter = readme.find("\n### Alerts\n");
  ASSERT_NE(chapter, std::string::npos) << "the README has no Alerts chapter";
  std::string block;
  for (const std::string& line : LinesBetween(readme.substr(chapter), "```yaml", "```")) block += line + "\n";
  const std::string rules = RuleCores(test_support::FileBytes(kSource / "deploy" / "dailyfill-alerts.yml"));
  ASSERT_FALSE(rules.empty());
  EXPECT_EQ(RuleCores(block), rules);
}

}  // namespace
}  // namespace app
