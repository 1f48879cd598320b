/*
 * Lists the files and folders a run touches, tries each one the way this process may, and passes
 * the outcomes between processes as text. RunAccessProbes puts the probes in order, and TryAccess
 * turns each probe into an empty string or a failure message. AnswerAccessProbes writes one
 * tab-separated line per probe: the access word, what it is, the path, and then "ok" or "FAIL "
 * with the reason. AccessProbeAnswers reads those lines back, so the word table, the field order
 * and the "FAIL " prefix are shared by the writer and the reader and must change together.
 */
#include "app/access_probe.h"

#include <exception>
#include <optional>

#include "db/connection_string.h"
#include "db/odbc_driver_logs.h"
#include "dialer/station_connection.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "run/day_history.h"

namespace app {
namespace {

// Indexed by the integer value of Access, so the order must follow the enum: kRead, kAppend,
// kReadWrite, kNewFile.
constexpr const char* kAccessWords[] = {"read", "append", "readwrite", "newfile"};

// A report file's folder, for a setting that names one.
void AddReportFolder(std::vector<AccessProbe>& probes, const char* what, const std::string& setting,
                     const std::filesystem::path& working_directory) {
  if (setting.empty()) return;
  // The folder that would hold the file is probed, and a relative setting is resolved against the
  // working directory; for example, "logs/day.log" probes working_directory/logs for creating a
  // file.
  probes.push_back({what, (working_directory / platform::PathFromUtf8(setting)).parent_path(), Access::kNewFile});
}

bool There(const std::filesystem::path& path) {
  // An error while checking, such as a folder that cannot be searched, counts as absent instead of
  // throwing.
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// The probes that need no settings: the working folder and the files the run keeps there.
std::vector<AccessProbe> WorkingFolderProbes(const std::filesystem::path& working_directory) {
  std::vector<AccessProbe> probes = {
      {"working folder", working_directory, Access::kNewFile},
      {"run log", working_directory / run::kRunLogName, Access::kAppend},
      {"phase flag", working_directory / run::kFlagFileName, Access::kReadWrite},
  };
  // The record and the history are made by the run where missing: the folder's probe covers that.
  if (There(working_directory / run::kDayRecordName)) {
    probes.push_back({"day record", working_directory / run::kDayRecordName, Access::kReadWrite});
  }
  if (There(working_directory / run::kHistoryName)) {
    probes.push_back({"history of days", working_directory / run::kHistoryName, Access::kReadWrite});
  }
  return probes;
}

// A tab or line break would split a field or a line of the probe output, so each one becomes a
// space.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

}  // namespace

std::vector<AccessProbe> RunAccessProbes(const run::RunSettings& settings, const SettingsLocation& location,
                                         const std::filesystem::path& working_directory) {
  std::vector<AccessProbe> probes;
  // When no settings file was found there is nothing to read, so no probe is added for it.
  if (location.found) probes.push_back({"settings file", location.file, Access::kRead});
  for (AccessProbe& probe : WorkingFolderProbes(working_directory)) probes.push_back(std::move(probe));
  probes.push_back({"station folder", dialer::StationFolderFor(settings.station, working_directory), Access::kNewFile});
  AddReportFolder(probes, "log file's folder", settings.report.log_file, working_directory);
  AddReportFolder(probes, "metrics file's folder", settings.report.metrics_file, working_directory);
  if (!settings.calendar.file.empty()) {
    probes.push_back({"calendar", working_directory / platform::PathFromUtf8(settings.calendar.file), Access::kRead});
  }
  // The driver manager reads its registration for every ODBC connection: one it cannot read
  // finds no driver and no data source.
  if (db::OdbcPart(settings.campaign.connection) || db::OdbcPart(settings.station.connection)) {
    // Only registration files that exist are probed, so a missing one is not reported as an access
    // failure.
    for (const std::string& file : db::odbc::RegistrationFiles()) {
      if (There(platform::PathFromUtf8(file))) probes.push_back({"ODBC registration", platform::PathFromUtf8(file), Access::kRead});
    }
  }
  return probes;
}

std::string TryAccess(const AccessProbe& probe) {
  try {
    switch (probe.access) {
      case Access::kRead:
        // ReadRegularFile giving a false result is reported as the file being absent, not as an
        // exception.
        if (!platform::ReadRegularFile(probe.path, 1)) return "it is not there";
        break;
      case Access::kAppend:
        platform::OpenForAppending(probe.path);
        break;
      case Access::kReadWrite:
        // The file is read and then opened for appending, so a file that is readable but not
        // writable, or writable but not readable, fails.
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
    // Any exception from the platform calls becomes this probe's reason, so one failing probe does
    // not stop the others.
    return failure.what();
  }
}

std::vector<std::string> AccessProbeArguments(const SettingsLocation& location,
                                              const std::filesystem::path& working_directory) {
  return {location.found ? platform::PathText(location.file) : std::string(), platform::PathText(working_directory)};
}

int AnswerAccessProbes(const std::vector<std::string>& arguments, std::ostream& out) {
  // 2 means the arguments were wrong, and 0 means every probe was answered, whatever each answer
  // was.
  if (arguments.size() != 2) return 2;
  const std::filesystem::path working_directory = platform::PathFromUtf8(arguments[1]);
  SettingsLocation location;
  // An empty first argument means no settings file, which is what AccessProbeArguments sends in
  // that case.
  location.found = !arguments[0].empty();
  location.file = platform::PathFromUtf8(arguments[0]);
  std::vector<AccessProbe> probes;
  std::vector<std::string> reasons;
  try {
    const run::RunSettings settings = location.found ? LoadSettings(location.file, true) : run::RunSettings{};
    probes = RunAccessProbes(settings, location, working_directory);
  } catch (const std::exception& failure) {
    // Settings this account cannot read name nothing more to try.
    probes = {{"settings file", location.file, Access::kRead}};
    // Only index 0 has a reason, the settings file's failure, and the working folder probes after
    // it are tried normally in the loop below.
    reasons = {failure.what()};
    for (AccessProbe& probe : WorkingFolderProbes(working_directory)) probes.push_back(std::move(probe));
  }
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const AccessProbe& probe = probes[i];
    const std::string reason = i < reasons.size() ? reasons[i] : TryAccess(probe);
    out << kAccessWords[static_cast<int>(probe.access)] << '\t' << OneLine(probe.what) << '\t'
        << OneLine(platform::PathText(probe.path)) << '\t' << (reason.empty() ? "ok" : "FAIL " + OneLine(reason))
        << '\n';
  }
  // Flushed so the process reading this output gets every complete line, even if it reads before
  // this process ends.
  out.flush();
  return 0;
}

std::vector<ProbeAnswer> AccessProbeAnswers(std::string_view output) {
  std::vector<ProbeAnswer> answers;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short: the process ended early
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end + 1);
    std::vector<std::string_view> fields;
    for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1)) {
      fields.push_back(line.substr(0, tab));
    }
    fields.push_back(line);
    // A line of any other shape is skipped instead of failing the whole read.
    if (fields.size() != 4) continue;
    std::optional<Access> access;
    for (int word = 0; word < 4; ++word) {
      if (fields[0] == kAccessWords[word]) access = static_cast<Access>(word);
    }
    if (!access || (fields[3] != "ok" && !fields[3].starts_with("FAIL "))) continue;
    // The reason is the text after the five characters of "FAIL ", and "ok" becomes an empty
    // reason, which matches what TryAccess returns.
    answers.push_back({{std::string(fields[1]), platform::PathFromUtf8(std::string(fields[2])), *access},
                       fields[3] == "ok" ? std::string() : std::string(fields[3].substr(5))});
  }
  return answers;
}

}  // namespace app
