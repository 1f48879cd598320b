#include "app/access_probe.h"

#include <exception>
#include <optional>

#include "dialer/station_connection.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"

namespace app {
namespace {

constexpr const char* kAccessWords[] = {"read", "append", "readwrite", "newfile"};

// A report file's folder, for a setting that names one.
void AddReportFolder(std::vector<AccessProbe>& probes, const char* what, const std::string& setting,
                     const std::filesystem::path& working_directory) {
  if (setting.empty()) return;
  probes.push_back({what, (working_directory / platform::PathFromUtf8(setting)).parent_path(), Access::kNewFile});
}

}  // namespace

std::vector<AccessProbe> RunAccessProbes(const run::RunSettings& settings, const SettingsLocation& location,
                                         const std::filesystem::path& working_directory) {
  std::vector<AccessProbe> probes;
  if (location.found) probes.push_back({"settings file", location.file, Access::kRead});
  probes.push_back({"working folder", working_directory, Access::kNewFile});
  probes.push_back({"run log", working_directory / run::kRunLogName, Access::kAppend});
  probes.push_back({"phase flag", working_directory / run::kFlagFileName, Access::kReadWrite});
  probes.push_back({"station folder", dialer::StationFolderFor(settings.station, working_directory), Access::kNewFile});
  AddReportFolder(probes, "log file's folder", settings.report.log_file, working_directory);
  AddReportFolder(probes, "metrics file's folder", settings.report.metrics_file, working_directory);
  return probes;
}

std::string TryAccess(const AccessProbe& probe) {
  try {
    switch (probe.access) {
      case Access::kRead:
        if (!platform::ReadRegularFile(probe.path, 1)) return "it is not there";
        break;
      case Access::kAppend:
        platform::OpenForAppending(probe.path);
        break;
      case Access::kReadWrite:
        platform::ReadFirstLine(probe.path);
        platform::OpenForAppending(probe.path);
        break;
      case Access::kNewFile: {
        // A file of a name no station reads (not ending in ".txt"), removed again.
        platform::TemporaryFile file;
        file.Create(probe.path / "dailyfill-check", platform::TargetAccess::kReadableByAll);
        break;
      }
    }
    return "";
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

std::vector<std::string> AccessProbeArguments(const std::vector<AccessProbe>& probes) {
  std::vector<std::string> arguments;
  for (const AccessProbe& probe : probes) {
    arguments.emplace_back(kAccessWords[static_cast<int>(probe.access)]);
    arguments.push_back(platform::PathText(probe.path));
  }
  return arguments;
}

int AnswerAccessProbes(const std::vector<std::string>& arguments, std::ostream& out) {
  for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
    std::optional<Access> access;
    for (int word = 0; word < 4; ++word) {
      if (arguments[i] == kAccessWords[word]) access = static_cast<Access>(word);
    }
    if (!access) return 2;
    std::string reason = TryAccess({"", platform::PathFromUtf8(arguments[i + 1]), *access});
    for (char& c : reason) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    out << (reason.empty() ? "ok" : "FAIL " + reason) << '\n';
  }
  out.flush();
  return 0;
}

std::vector<std::string> AccessProbeAnswers(std::string_view output) {
  std::vector<std::string> answers;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short: the process ended early
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(end + 1);
    if (line == "ok") {
      answers.emplace_back();
    } else if (line.starts_with("FAIL ")) {
      answers.emplace_back(line.substr(5));
    }
  }
  return answers;
}

}  // namespace app
