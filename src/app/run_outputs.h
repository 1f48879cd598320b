#pragma once
// RunOutputs: the one place a run's or a command's output goes through. Warnings, notices and the
// failure go to stderr, the summary to stdout (unless quiet); every one of them is appended, with
// its date and time, to the log file when one is set.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "run/run_output.h"

namespace app {

struct OutputTargets {
  std::ostream& out;              // the summary
  std::ostream& err;              // warnings, notices, the failure
  std::filesystem::path log_file;  // appended to, created when missing; empty = none
  bool quiet = false;              // no summary on `out`
};

// A [report] file setting (UTF-8, relative to the working directory) as a path; "" stays empty.
std::filesystem::path ReportFilePath(const std::string& setting, const std::filesystem::path& working_directory);

class RunOutputs final : public run::RunOutput {
 public:
  // `title` starts every line on stderr ("dailyfill", see ApplicationTitle).
  RunOutputs(std::string title, OutputTargets targets, platform::Clock& clock);

  void Started(const platform::LocalTime& moment) override;
  // "<title>: warning: <text>." on stderr; the point is added unless `text` ends with one.
  void Warning(std::string_view text) override;
  // "<title>: <text>." on stderr.
  void Notice(std::string_view text) override;
  // A failure that ends the run or command: "<title>: <message>" on stderr, with the point that
  // WithFinalPoint gives.
  void Failure(std::string_view message);

 private:
  void ToStderr(const std::string& line);
  // Appends the lines of `text`, each after the current date and time; a log that cannot be
  // written is said once on stderr and left alone from then on, the run's outcome unchanged.
  void ToLog(std::string_view text);

  std::string title_;
  OutputTargets targets_;
  platform::Clock& clock_;
  bool log_failed_ = false;
};

}  // namespace app
