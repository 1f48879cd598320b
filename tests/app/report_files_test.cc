// A metrics or log file that is one of the job's own files: found by what the file is, or by its
// resolved name where it is not there yet; check fails its line and a run refuses to start.

#include "app/report_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/check_command.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "run/run_fixture.h"
#include "support/caught_failure.h"
#include "support/file_bytes.h"

namespace app {
namespace {

using test_support::Backend;

class ReportFilesTest : public run::RunFixture {
 protected:
  ReportFilesTest() : RunFixture(Backend::kSqlite) { WriteFile("dailyfill.ini", ""); }

  SettingsLocation Location() const { return {folder_ / "dailyfill.ini", {folder_ / "dailyfill.ini"}, false, true}; }
  std::vector<ReportFileClash> Clashes() { return ReportFileClashes(settings_, Location(), folder_.path()); }
  std::string CheckLines() {
    std::ostringstream out;
    RunCheck({settings_, Location(), folder_.path(), clock_, nullptr}, out);
    return out.str();
  }
};

TEST_F(ReportFilesTest, AReportFileThatIsOneOfTheJobsOwnFilesIsFound) {
  std::filesystem::create_directory(folder_ / "reports");
  // Links where the system makes them (wine may not).
  std::error_code no_link;
  std::filesystem::create_hard_link(folder_ / "Flag.txt", folder_ / "reports" / "hard-linked.prom", no_link);
  std::filesystem::create_symlink(folder_ / "When.txt", folder_ / "reports" / "linked.log", no_link);
  const struct {
    const char* metrics_file;
    const char* log_file;
    const char* clash;  // a part of the first clash's sentence; nullptr for none
  } cases[] = {
      {"Flag.txt", "", "metrics_file names {}, the phase flag Flag.txt: every run would overwrite"},
      {"", "When.txt", "log_file names {}, the run log When.txt"},
      {"reports/../When.txt", "", "the run log When.txt"},
      {"reports/hard-linked.prom", "", "the phase flag Flag.txt"},
      {"reports/linked.log", "", "the run log When.txt"},
      // Not there yet: by the name.
      {"dailyfill.day", "", "the day record dailyfill.day"},
      {"", "./dailyfill.lock", "the working folder's lock file dailyfill.lock"},
      {"dailyfill.ini", "", "the settings file"},
      {"station/dailyfill.prom", "", "a file in the station folder "},
      {"dailyfill.history", "", "the history of days dailyfill.history"},
      {"", "holidays.txt", "the calendar"},
      {"", "campaign.db", "the campaign database"},
      {"station.db", "", "the station database"},
      {"reports/run.log", "reports/run.log", "the log_file too"},
      {"reports/dailyfill.prom", "reports/dailyfill.log", nullptr},
  };
  settings_.calendar.file = "holidays.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.metrics_file) + " | " + c.log_file);
    const std::string setting = *c.metrics_file != '\0' ? c.metrics_file : c.log_file;
    if (setting.find("linked") != std::string::npos && !std::filesystem::exists(folder_ / setting)) continue;
    settings_.report.metrics_file = c.metrics_file;
    settings_.report.log_file = c.log_file;
    const std::vector<ReportFileClash> clashes = Clashes();
    if (c.clash == nullptr) {
      EXPECT_TRUE(clashes.empty()) << clashes.front().text;
      EXPECT_NO_THROW(RefuseReportFileClashes(settings_, Location(), folder_.path()));
      continue;
    }
    ASSERT_FALSE(clashes.empty());
    std::string expected = c.clash;
    if (const auto at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, platform::PathText(folder_ / platform::PathFromUtf8(setting)));
    }
    EXPECT_NE(clashes.front().text.find(expected), std::string::npos) << clashes.front().text;
    // The run refuses naming the settings file; check fails the file's line.
    const std::string refusal =
        test_support::FailureText([&] { RefuseReportFileClashes(settings_, Location(), folder_.path()); });
    EXPECT_EQ(refusal, (folder_ / "dailyfill.ini").string() + ": " + clashes.front().text);
    const std::string item = clashes.front().key == "metrics_file" ? "FAIL  metrics file " : "FAIL  log file ";
    EXPECT_NE(CheckLines().find(item), std::string::npos) << CheckLines();
  }
}

// A station folder that is the working folder, however spelled: check fails it, and a run refuses
// before it writes anything.
TEST_F(ReportFilesTest, AStationFolderThatIsTheWorkingFolderFailsTheCheckAndTheRun) {
  EXPECT_EQ(CheckLines().find("it is the working folder"), std::string::npos);
  std::error_code no_link;
  std::filesystem::create_directory_symlink(folder_.path(), folder_ / "here", no_link);
  const std::string spellings[] = {".", "./", "station/..", "../" + folder_.path().filename().string(), "here"};
  for (const std::string& folder : spellings) {
    SCOPED_TRACE(folder);
    if (folder == "here" && no_link) continue;
    settings_.station.folder = folder;
    const std::string lines = CheckLines();
    EXPECT_NE(lines.find("FAIL  station folder " + (folder_ / folder).string() + ": it is the working folder"),
              std::string::npos)
        << lines;
    const std::string refusal =
        test_support::FailureText([&] { RefuseReportFileClashes(settings_, Location(), folder_.path()); });
    EXPECT_NE(refusal.find(", the working folder itself: a station that takes every .txt file"), std::string::npos)
        << refusal;
  }
}

// A log file that is a link, an operator's or one put in its place: check names it and what to do
// instead, and a run writes nothing through it (the warning says why).
TEST_F(ReportFilesTest, ALogFileThatIsALinkIsNamedAndNotWrittenThrough) {
  WriteFile("elsewhere.log", "its own lines\n");
  std::error_code no_link;
  std::filesystem::create_symlink(folder_ / "elsewhere.log", folder_ / "linked.log", no_link);
  if (no_link) GTEST_SKIP() << "no symbolic links here";
  settings_.report.log_file = "linked.log";
  const std::string lines = CheckLines();
  EXPECT_NE(lines.find("FAIL  log file " + (folder_ / "linked.log").string() + ": it is a symbolic link (to "),
            std::string::npos)
      << lines;
  EXPECT_THROW(platform::AppendToRegularFile(folder_ / "linked.log", "a line\n"), platform::Failure);
  EXPECT_EQ(test_support::FileBytes(folder_ / "elsewhere.log"), "its own lines\n");
}

}  // namespace
}  // namespace app
