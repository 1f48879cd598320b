// Where a run's output goes: stderr with the program's title, and the log file with the date and
// time of each line.

#include "app/run_outputs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/fake_clock.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace app {
namespace {

#ifdef _WIN32
constexpr const char* kLogLineEnd = "\r\n";
#else
constexpr const char* kLogLineEnd = "\n";
#endif

class RunOutputsTest : public testing::Test {
 protected:
  RunOutputs Outputs(const std::filesystem::path& log_file) {
    return RunOutputs("dailyfill", {out_, err_, log_file}, clock_);
  }
  test_support::TempFolder folder_;
  test_support::FakeClock clock_{2026, 12, 15, 8, 30, 5};
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(RunOutputsTest, LinesGoToStderrAndAreAppendedToTheLogWithTheirTime) {
  std::ofstream(folder_ / "dailyfill.log", std::ios::binary) << "earlier run\n";
  RunOutputs outputs = Outputs(folder_ / "dailyfill.log");
  outputs.Warning("Flag.txt holds \"x\"");
  outputs.Notice("the campaign database answers again");
  outputs.Failure("/work/When.txt: File not found");
  outputs.Failure("cannot open \"x\"");  // the legacy rule: no point after a quote

  EXPECT_EQ(err_.str(),
            "dailyfill: warning: Flag.txt holds \"x\".\n"
            "dailyfill: the campaign database answers again.\n"
            "dailyfill: /work/When.txt: File not found.\n"
            "dailyfill: cannot open \"x\"\n");
  EXPECT_EQ(out_.str(), "");
  const std::string n = kLogLineEnd;
  EXPECT_EQ(test_support::FileBytes(folder_ / "dailyfill.log"), "earlier run\n"
                                               "2026-12-15 08:30:05 dailyfill: warning: Flag.txt holds \"x\"." + n +
                                               "2026-12-15 08:30:05 dailyfill: the campaign database answers again." + n +
                                               "2026-12-15 08:30:05 dailyfill: /work/When.txt: File not found." + n +
                                               "2026-12-15 08:30:05 dailyfill: cannot open \"x\"" + n);
}

TEST_F(RunOutputsTest, MissingLogIsCreatedNoLogWritesNothing) {
  Outputs(folder_ / "new.log").Warning("one");
  EXPECT_NE(test_support::FileBytes(folder_ / "new.log").find(" dailyfill: warning: one."), std::string::npos);

  Outputs({}).Warning("two");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

TEST_F(RunOutputsTest, UnwritableLogIsSaidOnceAndTheRestStillReachesStderr) {
  std::filesystem::create_directory(folder_ / "log-is-a-folder");
  RunOutputs outputs = Outputs(folder_ / "log-is-a-folder");
  outputs.Warning("first");
  outputs.Failure("second");
  const std::string err = err_.str();
  EXPECT_TRUE(err.starts_with("dailyfill: warning: first.\ndailyfill: warning: the log file is not written: ")) << err;
  EXPECT_NE(err.find("log-is-a-folder"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with(".\ndailyfill: second.\n")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3);
}

}  // namespace
}  // namespace app
