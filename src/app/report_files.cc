/*
 * Finds the ways the [report] files named in the settings would land on a file the job itself
 * keeps, and whether the station folder is the working folder. ReportFileClashes gathers the
 * report paths and the job's own files, compares them with platform::SameFile and returns one
 * sentence per clash. RefuseReportFileClashes turns the first of them into a failure. Relative
 * names resolve against the working directory.
 */
#include "app/report_files.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dialer/station_connection.h"
#include "platform/failure.h"
#include "platform/folder_lock_record.h"
#include "platform/path_text.h"
#include "platform/same_file.h"
#include "run/day_record.h"

namespace app {
namespace {

// A file of the job's own, and what it is to a person.
struct OwnFile {
  std::filesystem::path path;
  // The phrase a clash sentence puts after the path, such as "the phase flag Flag.txt".
  std::string what;
};

// How a connection string names a SQLite file.
constexpr std::string_view kSqlitePrefix = "sqlite:";

// A report file: its key and where it is.
struct ReportFile {
  // The settings key, which also becomes the clash's key.
  const char* key;
  std::filesystem::path path;
};

}  // namespace

std::vector<ReportFileClash> ReportFileClashes(const run::RunSettings& settings, const SettingsLocation& location,
                                               const std::filesystem::path& working_directory) {
  // A setting resolves against working_directory; an absolute setting replaces it, as
  // std::filesystem::path's operator/ does.
  const auto path = [&](const std::string& setting) { return working_directory / platform::PathFromUtf8(setting); };
  std::vector<ReportFile> reports;
  // An empty setting names no file and is never compared.
  if (!settings.report.metrics_file.empty()) reports.push_back({"metrics_file", path(settings.report.metrics_file)});
  if (!settings.report.log_file.empty()) reports.push_back({"log_file", path(settings.report.log_file)});

  std::vector<OwnFile> own = {
      {working_directory / run::kRunLogName, "the run log When.txt"},
      {working_directory / run::kFlagFileName, "the phase flag Flag.txt"},
      {working_directory / run::kDayRecordName, "the day record dailyfill.day"},
      {working_directory / run::kHistoryName, "the history of days dailyfill.history"},
      {platform::FolderLockFile(working_directory), "the working folder's lock file dailyfill.lock"},
  };
  // The settings file is compared only when one was found. Put first, its clash comes before the
  // others of the same report.
  if (location.found) own.insert(own.begin(), {location.file, "the settings file"});
  if (!settings.calendar.file.empty()) own.push_back({path(settings.calendar.file), "the calendar"});
  for (const auto& [connection, what] : {std::pair{&settings.campaign.connection, "the campaign database"},
                                         std::pair{&settings.station.connection, "the station database"}}) {
    // Only SQLite connections name a file: "sqlite:data/c.db" gives working_directory/data/c.db.
    // Other connection strings are left out.
    if (connection->starts_with(kSqlitePrefix)) own.push_back({path(connection->substr(kSqlitePrefix.size())), what});
  }
  const std::filesystem::path station_folder = dialer::StationFolderFor(settings.station, working_directory);

  std::vector<ReportFileClash> clashes;
  // The station takes every .txt file of its folder: When.txt and Flag.txt there would be lists.
  if (platform::SameFile(station_folder, working_directory)) {
    clashes.push_back({"station folder", fmt::format("[station] folder names {}, the working folder itself: a station "
                                                     "that takes every .txt file in its folder would take When.txt and "
                                                     "Flag.txt for lists of numbers; give the station a folder of its own",
                                                     platform::PathText(station_folder))});
  }
  const auto clash = [&](const ReportFile& report, const std::string& what, const char* consequence) {
    clashes.push_back({report.key, fmt::format("[report] {} names {}, {}: {}; name a file of its own", report.key,
                                               platform::PathText(report.path), what, consequence)});
  };
  for (const ReportFile& report : reports) {
    for (const OwnFile& file : own) {
      if (platform::SameFile(report.path, file.path)) clash(report, file.what, "every run would overwrite or add to it");
    }
    // A report file inside the station folder clashes even when it matches none of the own files.
    if (platform::SameFile(report.path.parent_path(), station_folder)) {
      clash(report, "a file in the station folder " + platform::PathText(station_folder),
            "the station may take it for a list of numbers");
    }
  }
  // Two report files naming one file give a single clash, keyed to the first report: metrics_file
  // when both are set.
  if (reports.size() == 2 && platform::SameFile(reports[0].path, reports[1].path)) {
    clash(reports[0], "the log_file too", "the log's lines and the metrics would overwrite each other");
  }
  return clashes;
}

void RefuseReportFileClashes(const run::RunSettings& settings, const SettingsLocation& location,
                             const std::filesystem::path& working_directory) {
  const std::vector<ReportFileClash> clashes = ReportFileClashes(settings, location, working_directory);
  if (clashes.empty()) return;
  // Only the first clash is thrown, after the settings file's path; an empty list returns without
  // a failure.
  throw platform::Failure(fmt::format("{}: {}", platform::PathText(location.file), clashes.front().text));
}

}  // namespace app
