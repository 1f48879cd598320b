#include "app/run_outputs.h"

#include <utility>

#include <fmt/format.h>

#include "app/failure_report.h"
#include "platform/path_text.h"
#include "platform/text_file.h"

namespace app {
namespace {

// The log is read on the host it is written on: its lines end as the host's text files do.
#ifdef _WIN32
constexpr std::string_view kLogLineEnd = "\r\n";
#else
constexpr std::string_view kLogLineEnd = "\n";
#endif

std::string LogTime(const platform::LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Warnings and notices are this program's own sentences: each ends in a point, whatever its last
// character (the legacy rule of failures leaves one out after a quote or a parenthesis).
std::string Sentence(std::string_view text) {
  std::string sentence(text);
  if (!sentence.ends_with('.')) sentence += '.';
  return sentence;
}

}  // namespace

std::filesystem::path ReportFilePath(const std::string& setting, const std::filesystem::path& working_directory) {
  if (setting.empty()) return {};
  return working_directory / platform::PathFromUtf8(setting);
}

RunOutputs::RunOutputs(std::string title, OutputTargets targets, platform::Clock& clock)
    : title_(std::move(title)), targets_(std::move(targets)), clock_(clock) {}

void RunOutputs::Started(const platform::LocalTime&) {
  // A run that hangs shows in the log as a start with nothing after it.
  ToLog(title_ + ": started");
}

void RunOutputs::Warning(std::string_view text) { ToStderr(title_ + ": warning: " + Sentence(text)); }

void RunOutputs::Notice(std::string_view text) { ToStderr(title_ + ": " + Sentence(text)); }

void RunOutputs::Failure(std::string_view message) { ToStderr(title_ + ": " + WithFinalPoint(std::string(message))); }

void RunOutputs::ToStderr(const std::string& line) {
  targets_.err << line << std::endl;
  ToLog(line);
}

void RunOutputs::ToLog(std::string_view text) {
  if (targets_.log_file.empty() || log_failed_) return;
  const std::string stamp = LogTime(clock_.Now());
  std::string entry;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    entry.append(stamp).append(" ").append(text.substr(0, end)).append(kLogLineEnd);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  try {
    platform::AppendCreating(targets_.log_file, entry);
  } catch (const std::exception& failure) {
    log_failed_ = true;
    Warning(std::string("the log file is not written: ") + failure.what());
  }
}

}  // namespace app
