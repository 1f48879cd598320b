#include "run/run_metrics.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "run/exit_status.h"
#include "platform/clock.h"
#include "platform/text_lines.h"
#include "platform/visible_text.h"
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

constexpr std::string_view kHeartbeatMetric = "dailyfill_last_run_heartbeat_timestamp_seconds";

std::string HeartbeatGauge(std::chrono::system_clock::time_point heard) {
  return Gauge(kHeartbeatMetric,
               "When the last run was last heard from, in Unix time: its start, each hour it waits, its end.",
               {{"", Seconds(heard)}});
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


// The gauges of the day's outcome and figures: from its record, or carried over.
constexpr std::string_view kDayMetrics[] = {
    "dailyfill_day_timestamp_seconds", "dailyfill_day_exit_code", "dailyfill_day_success",
    "dailyfill_rows_added",            "dailyfill_call_list_rows", "dailyfill_exported_rows",
    "dailyfill_export_passes",         "dailyfill_rows_left_out", "dailyfill_control_wait_seconds",
};

// The gauges of the working days around a start: from its review, or carried over.
constexpr std::string_view kWorkingDayMetrics[] = {
    "dailyfill_last_working_day_done_timestamp_seconds", "dailyfill_next_working_day_due_timestamp_seconds",
    "dailyfill_working_day_misses", "dailyfill_wait_limit_seconds"};

bool IsWorkingDayMetric(std::string_view metric) {
  return std::find(std::begin(kWorkingDayMetrics), std::end(kWorkingDayMetrics), metric) != std::end(kWorkingDayMetrics);
}

// This program's lines of `previous` but those `replaced` picks, after `text`.
std::string CarriedOver(std::string text, std::string_view previous,
                        const std::function<bool(std::string_view)>& replaced) {
  while (!previous.empty()) {
    const std::string_view line = platform::TakeLine(previous);
    // Only this program's own lines are carried over, so that the file stays valid whatever was there.
    const std::string_view metric = MetricOf(line);
    if (!metric.starts_with("dailyfill_") || replaced(metric)) continue;
    text.append(line).append("\n");
  }
  return text;
}

std::string WorkingDayGauges(const WorkingDaysFigures& days) {
  std::string text;
  text += Gauge("dailyfill_last_working_day_done_timestamp_seconds",
                "The start of the last working day done, in Unix time; 0 when none is known.",
                {{"", days.last_done ? Seconds(*days.last_done) : "0"}});
  text += Gauge("dailyfill_next_working_day_due_timestamp_seconds",
                "When the run of the first working day not done yet is due (its date at [calendar] run_time), in Unix "
                "time.",
                {{"", Seconds(days.next_due)}});
  text += Gauge("dailyfill_working_day_misses", "Working days of the last 7 before today that went by without their run.",
                {{"", std::to_string(days.missed.size())}});
  text += Gauge("dailyfill_wait_limit_seconds",
                "How long after its due time a working day's run may still be waiting: [campaign] wait_limit, or a day "
                "where it sets none.",
                {{"", std::to_string(days.overdue_after.count())}});
  return text;
}

bool IsDayMetric(std::string_view metric) {
  return std::find(std::begin(kDayMetrics), std::end(kDayMetrics), metric) != std::end(kDayMetrics);
}

// What the day gauges show.
struct DayFigures {
  std::chrono::system_clock::time_point date;  // the day's start
  int exit_code = 0;
  bool success = false;
  FillRows rows_added;
  HandOffFigures hand_off;
  std::chrono::milliseconds control_wait{0};
};

// The gauges of `day`: from its record in the working folder (`recorded`), whoever made its steps,
// or only as far as a start that kept no record of it got, which ended with `exit_status`.
DayFigures FiguresOf(const DayRecord& day, bool recorded, int exit_status) {
  DayFigures figures;
  // A day that never knew its date (a start that failed before reading the clock) has none to show.
  if (day.decision.day.date.year > 0) figures.date = platform::UniversalTimeOf(day.decision.day.date);
  figures.exit_code = recorded ? day.exit_status.value_or(exit_status) : exit_status;
  figures.success = (recorded ? day.Done() : true) && figures.exit_code == 0;
  figures.rows_added = day.rows_added;
  figures.hand_off = day.hand_off.value_or(HandOffFigures{});
  figures.control_wait = std::chrono::milliseconds(day.control_wait_ms);
  return figures;
}

std::string DayGauges(const DayFigures& day) {
  const auto rows = [](const std::optional<std::int64_t>& count) { return std::to_string(count.value_or(0)); };
  const std::string wait = fmt::format("{:.3f}", static_cast<double>(day.control_wait.count()) / 1000.0);
  std::string text;
  text += Gauge("dailyfill_day_timestamp_seconds", "The start of the day the day gauges are about, in Unix time.",
                {{"", Seconds(day.date)}});
  text += Gauge("dailyfill_day_exit_code", "How the day ends, or its last start ended: " + ExitStatusList(true) + ".",
                {{"", std::to_string(day.exit_code)}});
  text += Gauge("dailyfill_day_success", "1 when the day is done with exit status 0, otherwise 0.",
                {{"", day.success ? "1" : "0"}});
  text += Gauge("dailyfill_rows_added", "Rows the day's inserts added to the call list, by mark.",
                {{"{mark=\"L\"}", rows(day.rows_added.previous_list)},
                 {"{mark=\"S\"}", rows(day.rows_added.full_list)},
                 {"{mark=\"month_start\"}", rows(day.rows_added.month_start)}});
  text += Gauge("dailyfill_call_list_rows", "Rows of the call list after the day's hand-off.",
                {{"", std::to_string(day.hand_off.call_list_rows)}});
  text += Gauge("dailyfill_exported_rows", "Rows the day's hand-off gave the station (Inf and its file).",
                {{"", std::to_string(day.hand_off.rows)}});
  text += Gauge("dailyfill_export_passes", "Passes of the day's hand-off; 0 when nothing was handed over.",
                {{"", std::to_string(day.hand_off.passes)}});
  text += Gauge("dailyfill_rows_left_out", "Rows of the call list the station could not take in the day's hand-off.",
                {{"", std::to_string(day.hand_off.rows_left_out)}});
  text += Gauge("dailyfill_control_wait_seconds", "How long the day's run waited for the control mark.",
                {{"", wait}});
  return text;
}

// The gauges of `previous` that `keep` picks, where it holds any.
std::string PreviousGauges(std::string_view previous, bool (*keep)(std::string_view metric)) {
  std::string text;
  while (!previous.empty()) {
    const std::string_view line = platform::TakeLine(previous);
    if (keep(MetricOf(line))) text.append(line).append("\n");
  }
  return text;
}

// The value of the sample of `metric` in `text`, where it holds one that reads as a number.
std::optional<double> SampleOf(std::string_view text, std::string_view metric) {
  while (!text.empty()) {
    const std::string_view line = platform::TakeLine(text);
    if (line.starts_with('#') || MetricOf(line) != metric) continue;
    const std::string value(line.substr(line.rfind(' ') + 1));
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (!value.empty() && *end == '\0') return number;
  }
  return std::nullopt;
}

}  // namespace

std::string RunningMetricsText(std::string_view previous, std::chrono::system_clock::time_point start,
                               std::chrono::system_clock::time_point heard, const WorkingDaysFigures* working_days) {
  std::string text = StartGauge(start) + HeartbeatGauge(heard);
  if (working_days != nullptr) text += WorkingDayGauges(*working_days);
  // A campaign that runs again is no longer retired.
  return CarriedOver(std::move(text), previous, [&](std::string_view metric) {
    return metric == kStartMetric || metric == kHeartbeatMetric || metric == kRetiredMetric ||
           (working_days != nullptr && IsWorkingDayMetric(metric));
  });
}

std::string EndMetricsText(const RunReport& report, const RunEnd& end, std::string_view previous) {
  const FillPath top_up = TopUpPath(end.phase_flag);
  const int flag = top_up == FillPath::kFirstPass ? 0 : top_up == FillPath::kSecondPass ? 1 : -1;
  std::string text = StartGauge(end.start);
  text += EndGauge(end.end);
  text += HeartbeatGauge(end.end);
  text += Gauge("dailyfill_last_run_success", "1 when the last start succeeded (exit status 0), otherwise 0.",
                {{"", end.exit_status == 0 ? "1" : "0"}});
  text += Gauge("dailyfill_last_run_exit_code", "The last start's exit status: " + ExitStatusList(true) + ".",
                {{"", std::to_string(end.exit_status)}});
  // A start that read no record (a weekend's, a failure before it) leaves the day's gauges as the
  // start that did left them; but a start that failed on a later day than theirs shows its own day
  // and its exit status, so that the alerts take its failure for that day's.
  std::string carried = report.record ? std::string() : PreviousGauges(previous, IsDayMetric);
  if (!carried.empty() && end.exit_status != 0 && report.day.decision.day.date.year > 0) {
    const std::chrono::duration<double> own_day =
        platform::UniversalTimeOf(report.day.decision.day.date).time_since_epoch();
    if (SampleOf(carried, "dailyfill_day_timestamp_seconds").value_or(0) < own_day.count()) carried.clear();
  }
  if (!carried.empty()) {
    text += carried;
  } else {
    text += DayGauges(report.record ? FiguresOf(*report.record, true, end.exit_status)
                                    : FiguresOf(report.day, false, end.exit_status));
  }
  text += report.working_days ? WorkingDayGauges(*report.working_days) : PreviousGauges(previous, IsWorkingDayMetric);
  text += Gauge("dailyfill_phase_flag", "Flag.txt after the last start: 0 first pass, 1 second pass, -1 anything else.",
                {{"", std::to_string(flag)}});
  return text;
}

namespace {

// A label value as the text format writes it, backslash and double quote escaped. The format takes
// UTF-8 alone, and a collector drops the whole file over one byte that is none: the value is the
// text as the program shows it everywhere (platform::EscapedText), each such byte and each control
// character (a line feed among them) written as the four characters \xNN.
std::string EscapedLabelValue(std::string_view value) {
  std::string escaped;
  for (const char c : platform::EscapedText(value)) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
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
    const std::string_view line = platform::TakeLine(text);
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
