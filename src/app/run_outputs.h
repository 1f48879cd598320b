#pragma once
// RunOutputs: the one place a run's or a command's output goes through. Warnings, notices and the
// failure go to stderr, the summary to stdout (unless quiet); every one of them is appended, with
// its date and time, to the log file when one is set. The metrics file, when one is set, is
// replaced when the run starts, each time it says it is alive, and when it ends.

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "run/run_output.h"
#include "run/report_settings.h"
#include "run/run_report.h"

namespace app {

struct OutputTargets {
  std::ostream& out;                        // the summary
  std::ostream& err;                        // warnings, notices, the failure
  std::filesystem::path log_file = {};      // appended to, created when missing; empty = none
  std::filesystem::path metrics_file = {};  // replaced at the start and the end of a run; empty = none
  std::filesystem::path flag_file = {};     // Flag.txt, whose value after the run the metrics show
  bool quiet = false;                       // no summary on `out`
  // `err` is the journal: each line starts with its priority, <3> a failure, <4> a warning, <6>
  // the rest, so that `journalctl -p warning` shows the warnings and failures. Not in the log file.
  bool journal = false;
  // The campaign whose metrics these are: every sample carries it as its label `campaign`, so that
  // the metrics files of several campaigns in one collector's folder never hold the same series.
  std::string campaign = "dailyfill";
};

// The targets of a run of `kind` in `working_directory`: stdout, stderr and the [report] files. An
// export is no daily run and leaves the metrics file alone.
OutputTargets RunOutputTargets(const run::ReportSettings& settings, const std::filesystem::path& working_directory,
                               bool quiet, run::RunKind kind, const std::string& campaign);

class RunOutputs final : public run::RunOutput {
 public:
  // `title` starts every line on stderr ("dailyfill", see ApplicationTitle).
  RunOutputs(std::string title, OutputTargets targets, platform::Clock& clock);

  void Started(const platform::LocalTime& moment, const run::WorkingDaysFigures* working_days) override;
  // The metrics file's heartbeat set to now.
  void Alive() override;
  // "<title>: warning: <text>." on stderr; the point is added unless `text` ends with one.
  void Warning(std::string_view text) override;
  // "<title>: <text>." on stderr.
  void Notice(std::string_view text) override;
  // A failure that ends the run or command: "<title>: <message>" on stderr, with the point that
  // WithFinalPoint gives.
  void Failure(std::string_view message);
  // After a run or command that started (a refusal by the folder lock did not): its summary on
  // `out` unless quiet and in the log, and its end in the metrics file.
  void Finished(const run::RunReport& report, int exit_status);

 private:
  // `line` on stderr after `priority` (the journal's "<4>", where it is the journal), and in the log.
  void ToStderr(const std::string& line, const char* priority);
  // Appends the lines of `text`, each after the current date and time; a log that cannot be
  // written is said once on stderr and left alone from then on, the run's outcome unchanged.
  void ToLog(std::string_view text);
  // Replaces the metrics file, if it is a regular file or missing; a file that cannot be written
  // is warned, the outcome unchanged.
  void ToMetrics(const std::string& text);

  std::string title_;
  OutputTargets targets_;
  platform::Clock& clock_;
  bool log_failed_ = false;
  bool metrics_failed_ = false;  // warned once: the run leaves the metrics file alone from then on
  std::optional<std::chrono::system_clock::time_point> started_;
  std::string previous_metrics_;  // the metrics file as the run found it
  std::optional<run::WorkingDaysFigures> working_days_;  // as the start found them
};

}  // namespace app
