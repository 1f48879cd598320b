#include "app/run_outputs.h"

#include <iostream>
#include <utility>

#include <fmt/format.h>

#include "app/failure_report.h"
#include "platform/failure.h"
#include "platform/host_conventions.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/temporary_file.h"
#include "platform/terminal.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"
#include "run/run_metrics.h"
#include "run/run_summary.h"
#include "run/run_settings.h"

namespace app {
namespace {

// The previous metrics file is this program's dozen gauges; of anything larger only this much is
// read, and only its own lines are kept.
constexpr std::size_t kLargestPreviousMetrics = 256 * 1024;

// The log is read on the host it is written on: its lines end as the host's text files do.
constexpr std::string_view kLogLineEnd = platform::kHostLineEnd;

std::string LogTime(const platform::LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Warnings and notices are this program's own sentences: each ends in a point, whatever its last
// character (the legacy rule of failures leaves one out after a quote or a parenthesis).
std::string Sentence(std::string_view text) {
  std::string sentence = ShownLine(text);
  if (!sentence.ends_with('.')) sentence += '.';
  return sentence;
}

}  // namespace

OutputTargets RunOutputTargets(const run::ReportSettings& settings, const std::filesystem::path& working_directory,
                               bool quiet, run::RunKind kind, const std::string& campaign) {
  // The settings are UTF-8 and relative to the working directory; "" stays empty.
  const auto path = [&](const std::string& setting) {
    return setting.empty() ? std::filesystem::path() : working_directory / platform::PathFromUtf8(setting);
  };
  const std::filesystem::path metrics_file =
      kind == run::RunKind::kExport ? std::filesystem::path() : path(settings.metrics_file);
  return {std::cout,
          std::cerr,
          path(settings.log_file),
          metrics_file,
          working_directory / run::kFlagFileName,
          quiet,
          platform::StandardErrorIsJournal(),
          campaign};
}

RunOutputs::RunOutputs(std::string title, OutputTargets targets, platform::Clock& clock)
    : title_(std::move(title)), targets_(std::move(targets)), clock_(clock) {}

void RunOutputs::Started(const platform::LocalTime&, const run::WorkingDaysFigures* working_days) {
  started_ = clock_.UniversalNow();
  if (working_days != nullptr) working_days_ = *working_days;
  // A run that hangs shows in the log as a start with nothing after it, and in the metrics as a
  // start later than the last end.
  ToLog(title_ + ": started");
  if (targets_.metrics_file.empty()) return;
  // Killed runs leave their temporary metrics files behind; a live run's are locked and stay.
  platform::RemoveLeftoverTemporaryFiles(targets_.metrics_file.parent_path());
  try {
    previous_metrics_ = platform::ReadRegularFile(targets_.metrics_file, kLargestPreviousMetrics).value_or("");
  } catch (const std::exception& failure) {
    Warning(std::string("the metrics file is not written: ") + failure.what());
    metrics_failed_ = true;
    return;
  }
  ToMetrics(run::RunningMetricsText(previous_metrics_, *started_, *started_, working_days ? &*working_days_ : nullptr));
}

void RunOutputs::Alive() {
  if (!started_ || targets_.metrics_file.empty()) return;
  ToMetrics(run::RunningMetricsText(previous_metrics_, *started_, clock_.UniversalNow(),
                                    working_days_ ? &*working_days_ : nullptr));
}

void RunOutputs::Finished(const run::RunReport& report, int exit_status) {
  if (!started_) return;
  // Each line shown as it is safe to: a station file's name comes from the settings.
  std::string summary;
  // The status the process ends with, whichever thread ended it: what the summary's advice reads.
  run::RunReport ended = report;
  ended.exit_status = exit_status;
  const std::string text = run::SummaryText(ended);
  std::string_view lines = text;
  for (bool first = true; !lines.empty(); first = false) {
    summary += (first ? title_ + ": " : "") + ShownLine(platform::TakeLine(lines)) + "\n";
  }
  if (!targets_.quiet) targets_.out << summary << std::flush;
  ToLog(summary);
  if (targets_.metrics_file.empty()) return;
  std::string flag;
  try {
    flag = platform::ReadFirstLine(targets_.flag_file);
  } catch (const std::exception&) {
    // A missing or unreadable flag holds no phase: the gauge shows -1.
  }
  ToMetrics(run::EndMetricsText(report, {*started_, clock_.UniversalNow(), exit_status, flag}, previous_metrics_));
}

void RunOutputs::ToMetrics(const std::string& text) {
  if (metrics_failed_) return;
  try {
    // Only a regular file is replaced: a FIFO or a device named by mistake stays as it is.
    const std::string not_a_file = platform::NotARegularFile(targets_.metrics_file);
    if (!not_a_file.empty()) throw platform::Failure({.file = platform::PathText(targets_.metrics_file), .cause = not_a_file});
    platform::ReplaceWithBytes(targets_.metrics_file, run::WithCampaignLabel(text, targets_.campaign));
  } catch (const std::exception& failure) {
    Warning(std::string("the metrics file is not written: ") + failure.what());
  }
}

void RunOutputs::Warning(std::string_view text) { ToStderr(title_ + ": warning: " + Sentence(text), "<4>"); }

void RunOutputs::Notice(std::string_view text) { ToStderr(title_ + ": " + Sentence(text), "<6>"); }

void RunOutputs::Failure(std::string_view message) {
  ToStderr(title_ + ": " + WithFinalPoint(ShownLine(message)), "<3>");
}

void RunOutputs::ToStderr(const std::string& line, const char* priority) {
  targets_.err << (targets_.journal ? priority : "") << line << std::endl;
  ToLog(line);
}

void RunOutputs::ToLog(std::string_view text) {
  if (targets_.log_file.empty() || log_failed_) return;
  const std::string stamp = LogTime(clock_.Now());
  std::string entry;
  while (!text.empty()) entry.append(stamp).append(" ").append(platform::TakeLine(text)).append(kLogLineEnd);
  try {
    platform::AppendToRegularFile(targets_.log_file, entry);
  } catch (const std::exception& failure) {
    log_failed_ = true;
    Warning(std::string("the log file is not written: ") + failure.what());
  }
}

}  // namespace app
