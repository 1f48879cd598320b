#include "run/run_metrics.h"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

#include "run/exit_status.h"
#include "run/fill_rules.h"

namespace run {
namespace {

constexpr std::string_view kStartMetric = "dailyfill_last_run_start_timestamp_seconds";

std::string Seconds(std::chrono::system_clock::time_point moment) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
  return fmt::format("{}.{:03}", ms / 1000, ms % 1000);
}

// One value of a gauge, with its labels ("{mark=\"L\"}") or none.
struct Sample {
  std::string labels;
  std::string value;
};

// A gauge's HELP and TYPE lines and its samples, the name written once.
std::string Gauge(std::string_view name, std::string_view help, std::initializer_list<Sample> samples) {
  std::string text = fmt::format("# HELP {0} {1}\n# TYPE {0} gauge\n", name, help);
  for (const Sample& sample : samples) text += fmt::format("{}{} {}\n", name, sample.labels, sample.value);
  return text;
}

std::string StartGauge(std::chrono::system_clock::time_point start) {
  return Gauge(kStartMetric, "When the last run started, in Unix time.", {{"", Seconds(start)}});
}

// The metric a line of the format is about: a sample's name, or the name after "# HELP " / "# TYPE ".
std::string_view MetricOf(std::string_view line) {
  for (std::string_view comment : {"# HELP ", "# TYPE "}) {
    if (line.starts_with(comment)) {
      line.remove_prefix(comment.size());
      break;
    }
  }
  return line.substr(0, line.find_first_of(" {"));
}

constexpr std::string_view kEndMetric = "dailyfill_last_run_end_timestamp_seconds";

std::string EndGauge(std::chrono::system_clock::time_point end) {
  return Gauge(kEndMetric, "When the last run ended, in Unix time.", {{"", Seconds(end)}});
}

// This program's lines of `previous` but those of `replaced`, after `text`.
std::string CarriedOver(std::string text, std::string_view previous, std::initializer_list<std::string_view> replaced) {
  while (!previous.empty()) {
    const std::size_t end = previous.find('\n');
    std::string_view line = previous.substr(0, end);
    previous.remove_prefix(end == std::string_view::npos ? previous.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Only this program's own lines are carried over, so that the file stays valid whatever was there.
    const std::string_view metric = MetricOf(line);
    if (!metric.starts_with("dailyfill_") || std::find(replaced.begin(), replaced.end(), metric) != replaced.end()) {
      continue;
    }
    text.append(line).append("\n");
  }
  return text;
}

}  // namespace

std::string StartMetricsText(std::string_view previous, std::chrono::system_clock::time_point start) {
  return CarriedOver(StartGauge(start), previous, {kStartMetric});
}

std::string DayDoneMetricsText(std::string_view previous, std::chrono::system_clock::time_point start,
                               std::chrono::system_clock::time_point end) {
  return CarriedOver(StartGauge(start) + EndGauge(end), previous, {kStartMetric, kEndMetric});
}

std::string EndMetricsText(const RunReport& report, const RunEnd& end) {
  const auto rows = [](const std::optional<std::int64_t>& count) { return std::to_string(count.value_or(0)); };
  const FillPath top_up = TopUpPath(end.phase_flag);
  const int flag = top_up == FillPath::kFirstPass ? 0 : top_up == FillPath::kSecondPass ? 1 : -1;
  const std::string wait = fmt::format("{:.3f}", static_cast<double>(report.control_wait.count()) / 1000.0);
  std::string text = StartGauge(end.start);
  text += EndGauge(end.end);
  text += Gauge("dailyfill_last_run_success", "1 when the last run succeeded (exit status 0), otherwise 0.",
                {{"", end.exit_status == 0 ? "1" : "0"}});
  text += Gauge("dailyfill_last_run_exit_code", "The last run's exit status: " + ExitStatusList(true) + ".",
                {{"", std::to_string(end.exit_status)}});
  text += Gauge("dailyfill_rows_added", "Rows the last run's inserts added to the call list, by mark.",
                {{"{mark=\"L\"}", rows(report.rows_added.previous_list)},
                 {"{mark=\"S\"}", rows(report.rows_added.full_list)},
                 {"{mark=\"month_start\"}", rows(report.rows_added.month_start)}});
  text += Gauge("dailyfill_call_list_rows", "Rows of the call list after the last run's hand-off.",
                {{"", std::to_string(report.list_count)}});
  text += Gauge("dailyfill_exported_rows", "Rows the last run handed to the station (Inf and its file).",
                {{"", std::to_string(report.rows_handed_over)}});
  text += Gauge("dailyfill_export_passes", "Passes of the last run's hand-off; 0 when nothing was handed over.",
                {{"", std::to_string(report.export_passes)}});
  text += Gauge("dailyfill_rows_left_out", "Rows of the call list the station could not take in the last run.",
                {{"", std::to_string(report.RowsLeftOut())}});
  text += Gauge("dailyfill_control_wait_seconds", "How long the last run waited for the control mark.",
                {{"", wait}});
  text += Gauge("dailyfill_phase_flag", "Flag.txt after the last run: 0 first pass, 1 second pass, -1 anything else.",
                {{"", std::to_string(flag)}});
  return text;
}

}  // namespace run
