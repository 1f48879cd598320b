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

std::string Gauge(std::string_view name, std::string_view help, std::string_view samples) {
  return fmt::format("# HELP {0} {1}\n# TYPE {0} gauge\n{2}", name, help, samples);
}

std::string Sample(std::string_view name, std::string_view value) { return fmt::format("{} {}\n", name, value); }

std::string StartGauge(std::chrono::system_clock::time_point start) {
  return Gauge(kStartMetric, "When the last run started, in Unix time.", Sample(kStartMetric, Seconds(start)));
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
  return Gauge(kEndMetric, "When the last run ended, in Unix time.", Sample(kEndMetric, Seconds(end)));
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
                Sample("dailyfill_last_run_success", end.exit_status == 0 ? "1" : "0"));
  text += Gauge("dailyfill_last_run_exit_code", "The last run's exit status: " + ExitStatusList(true) + ".",
                Sample("dailyfill_last_run_exit_code", std::to_string(end.exit_status)));
  text += Gauge("dailyfill_rows_added", "Rows the last run's inserts added to the call list, by mark.",
                Sample("dailyfill_rows_added{mark=\"L\"}", rows(report.previous_list_rows)) +
                    Sample("dailyfill_rows_added{mark=\"S\"}", rows(report.full_list_rows)) +
                    Sample("dailyfill_rows_added{mark=\"month_start\"}", rows(report.month_start_rows)));
  text += Gauge("dailyfill_call_list_rows", "Rows of the call list after the last run's hand-off.",
                Sample("dailyfill_call_list_rows", std::to_string(report.list_count)));
  text += Gauge("dailyfill_exported_rows", "Rows the last run handed to the station (Inf and its file).",
                Sample("dailyfill_exported_rows", std::to_string(report.rows_handed_over)));
  text += Gauge("dailyfill_export_passes", "Passes of the last run's hand-off; 0 when nothing was handed over.",
                Sample("dailyfill_export_passes", std::to_string(report.export_passes)));
  text += Gauge("dailyfill_rows_left_out", "Rows of the call list the station could not take in the last run.",
                Sample("dailyfill_rows_left_out", std::to_string(report.RowsLeftOut())));
  text += Gauge("dailyfill_control_wait_seconds", "How long the last run waited for the control mark.",
                Sample("dailyfill_control_wait_seconds", wait));
  text += Gauge("dailyfill_phase_flag", "Flag.txt after the last run: 0 first pass, 1 second pass, -1 anything else.",
                Sample("dailyfill_phase_flag", std::to_string(flag)));
  return text;
}

namespace {

// A label value as the text format writes it: backslash, double quote and line feed escaped.
std::string EscapedLabelValue(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return escaped;
}

// The labels between a sample's braces but its campaign label, each `name="value"` with its
// separating comma: "mark=\"L\"".
std::string OtherLabels(std::string_view labels) {
  std::string kept;
  while (!labels.empty()) {
    // A label's end: the comma after its quoted value, escapes skipped.
    std::size_t end = labels.find('"');
    if (end != std::string_view::npos) {
      for (++end; end < labels.size() && labels[end] != '"'; ++end) {
        if (labels[end] == '\\') ++end;
      }
      end = labels.find(',', end);
    }
    const std::string_view label = labels.substr(0, end);
    if (!label.starts_with("campaign=") && !label.empty()) kept.append(kept.empty() ? "" : ",").append(label);
    labels.remove_prefix(end == std::string_view::npos ? labels.size() : end + 1);
  }
  return kept;
}

}  // namespace

std::string WithCampaignLabel(std::string_view text, std::string_view campaign) {
  const std::string label = "campaign=\"" + EscapedLabelValue(campaign) + "\"";
  std::string labelled;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.starts_with('#')) {
      labelled.append(line).append("\n");
      continue;
    }
    const std::size_t name_end = line.find_first_of(" {");
    const std::string_view name = line.substr(0, name_end);
    std::string_view rest = name_end == std::string_view::npos ? std::string_view() : line.substr(name_end);
    std::string others;
    if (rest.starts_with('{')) {
      const std::size_t close = rest.rfind('}');
      others = OtherLabels(rest.substr(1, close == std::string_view::npos ? rest.size() - 1 : close - 1));
      rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
    }
    labelled.append(name).append("{").append(label).append(others.empty() ? "" : ",").append(others).append("}");
    labelled.append(rest).append("\n");
  }
  return labelled;
}

}  // namespace run
