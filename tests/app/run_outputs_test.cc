// Where a run's output goes: stderr with the program's title, and the log file with the date and
// time of each line.

#include "app/run_outputs.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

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

// Text from outside reaches stderr and the log escaped, and a driver's message that ends in a
// line break leaves no line of its own.
TEST_F(RunOutputsTest, TextFromOutsideIsEscapedAndTrimmed) {
  RunOutputs outputs = Outputs(folder_ / "dailyfill.log");
  outputs.Failure("another dailyfill run holds the folder /w (process 7 on host evil\x1b[2Jhost)");
  outputs.Warning("station database: [driver] connection reset\r\n");
  EXPECT_EQ(err_.str(),
            "dailyfill: another dailyfill run holds the folder /w (process 7 on host evil\\x1B[2Jhost)\n"
            "dailyfill: warning: station database: [driver] connection reset.\n");
  const std::string log = test_support::FileBytes(folder_ / "dailyfill.log");
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_NE(log.find("connection reset." + std::string(kLogLineEnd)), std::string::npos) << log;
}

// When stderr is the journal each line starts with its priority; the log file gets none.
TEST_F(RunOutputsTest, LinesToTheJournalCarryTheirPriority) {
  OutputTargets targets{out_, err_, folder_ / "dailyfill.log"};
  targets.journal = true;
  RunOutputs outputs("dailyfill", targets, clock_);
  outputs.Warning("w");
  outputs.Notice("n");
  outputs.Failure("f");
  EXPECT_EQ(err_.str(), "<4>dailyfill: warning: w.\n<6>dailyfill: n.\n<3>dailyfill: f.\n");
  EXPECT_EQ(test_support::FileBytes(folder_ / "dailyfill.log").find('<'), std::string::npos);
}

// The metrics file while a run goes: its start and heartbeat at the start, the heartbeat renewed
// each time the run says it is alive, the working days the start gave kept; the last run's end and
// outcome stay until this one ends.
TEST_F(RunOutputsTest, TheMetricsHeartbeatFollowsTheRunUntilItEnds) {
  OutputTargets targets{out_, err_};
  targets.metrics_file = folder_ / "dailyfill.prom";
  targets.campaign = "north";
  const auto gauge = [&](const std::string& name) {
    const std::string text = test_support::FileBytes(targets.metrics_file);
    const std::string sample = name + "{campaign=\"north\"} ";
    const std::size_t at = text.find("\n" + sample);
    return at == std::string::npos ? std::string("none") : text.substr(at + 1 + sample.size(), text.find('\n', at + 1) - at - 1 - sample.size());
  };
  const auto seconds = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.UniversalNow().time_since_epoch()).count();
    return fmt::format("{}.{:03}", ms / 1000, ms % 1000);
  };
  {
    RunOutputs last_run("dailyfill", targets, clock_);
    last_run.Started(clock_.Now(), nullptr);
    last_run.Finished(run::RunReport{}, 1);
  }
  const std::string last_end = gauge("dailyfill_last_run_end_timestamp_seconds");
  clock_.Set(2026, 12, 16, 7, 30, 0);
  run::WorkingDaysFigures days;
  days.next_due = clock_.UniversalNow();
  const std::string due = seconds();
  RunOutputs outputs("dailyfill", targets, clock_);
  outputs.Started(clock_.Now(), &days);
  const std::string start = seconds();
  EXPECT_EQ(gauge("dailyfill_last_run_start_timestamp_seconds"), start);
  EXPECT_EQ(gauge("dailyfill_last_run_heartbeat_timestamp_seconds"), start);
  EXPECT_EQ(gauge("dailyfill_next_working_day_due_timestamp_seconds"), due);
  EXPECT_EQ(gauge("dailyfill_last_run_end_timestamp_seconds"), last_end);

  clock_.Set(2026, 12, 16, 8, 30, 0);
  outputs.Alive();
  EXPECT_EQ(gauge("dailyfill_last_run_heartbeat_timestamp_seconds"), seconds());
  EXPECT_EQ(gauge("dailyfill_last_run_start_timestamp_seconds"), start);
  EXPECT_EQ(gauge("dailyfill_next_working_day_due_timestamp_seconds"), due);
  EXPECT_EQ(gauge("dailyfill_last_run_exit_code"), "1");

  clock_.Set(2026, 12, 16, 9, 0, 0);
  outputs.Finished(run::RunReport{}, 0);
  EXPECT_EQ(gauge("dailyfill_last_run_heartbeat_timestamp_seconds"), seconds());
  EXPECT_EQ(gauge("dailyfill_last_run_end_timestamp_seconds"), seconds());
  EXPECT_EQ(gauge("dailyfill_last_run_exit_code"), "0");
}

// A metrics or log file named by mistake that is no regular file is warned and left as it is,
// and never opened in a way that waits: a FIFO nobody reads, a character device (the null device's
// numbers, made inside the test's folder), on Windows a device name.
TEST_F(RunOutputsTest, OnlyARegularFileIsReadOrWritten) {
  struct Node {
    const char* name;
    std::filesystem::path path;
    std::filesystem::file_type type;
    const char* said;
  };
  std::vector<Node> nodes;
#ifdef _WIN32
  nodes.push_back({"the device NUL", "NUL", std::filesystem::file_type::unknown, "a device name, not a regular file"});
  nodes.push_back({"a COM port with an extension", folder_ / "com1.prom", std::filesystem::file_type::not_found,
                   "a device name, not a regular file"});
#else
  ASSERT_EQ(mknod((folder_ / "fifo").c_str(), S_IFIFO | 0666, 0), 0);
  nodes.push_back({"a FIFO", folder_ / "fifo", std::filesystem::file_type::fifo, "a FIFO, not a regular file"});
  if (geteuid() == 0) {
    ASSERT_EQ(mknod((folder_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    nodes.push_back({"a character device", folder_ / "null", std::filesystem::file_type::character,
                     "a character device, not a regular file"});
  } else {
    std::cout << "the character device case is left out: making a device node needs root\n";
  }
#endif
  for (const Node& node : nodes) {
    for (const bool as_metrics : {true, false}) {
      err_.str("");
      OutputTargets targets{out_, err_};
      (as_metrics ? targets.metrics_file : targets.log_file) = node.path;
      RunOutputs outputs("dailyfill", targets, clock_);
      outputs.Started(clock_.Now(), nullptr);
      outputs.Warning("a warning");
      outputs.Finished(run::RunReport{}, 0);
      const std::string err = err_.str();
      const std::string expected = std::string("dailyfill: warning: the ") + (as_metrics ? "metrics" : "log") +
                                   " file is not written: ";
      EXPECT_NE(err.find(expected), std::string::npos) << node.name << ": " << err;
      EXPECT_NE(err.find(node.said), std::string::npos) << node.name << ": " << err;
      std::error_code ignored;
      if (node.type != std::filesystem::file_type::unknown) {
        EXPECT_EQ(std::filesystem::symlink_status(node.path, ignored).type(), node.type) << node.name << " was replaced";
      }
    }
  }
}

}  // namespace
}  // namespace app
