#pragma once
// The files of [report] against the job's own files: a metrics or log file that is the settings
// file, When.txt, Flag.txt, the day record, the history, the calendar, a SQLite database, the
// folder's lock file, the other report file, or a file in the station folder would be replaced or
// added to by every run, and damage what the job or the station reads. And a station folder that is
// the working folder, however it is spelled.

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings_file.h"
#include "run/unit1.h"

namespace app {

// A report file that is one of the job's own files.
struct ReportFileClash {
  std::string key;   // "metrics_file", "log_file", or "station folder"
  std::string text;  // a sentence naming both files
};

// Each report file that is one of the job's own files; none when there is none. Files are
// compared by what they are where they exist, else by their resolved names (platform::SameFile).
std::vector<ReportFileClash> ReportFileClashes(const run::RunSettings& settings, const SettingsLocation& location,
                                           const std::filesystem::path& working_directory);

// Fails with the first of ReportFileClashes, naming the settings file: a run refuses to start
// (exit 2) before it writes anything.
void RefuseReportFileClashes(const run::RunSettings& settings, const SettingsLocation& location,
                             const std::filesystem::path& working_directory);

}  // namespace app
