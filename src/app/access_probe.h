#pragma once
// The files and folders a run uses, each tried the way the run uses it: the settings file read,
// the run log appended to, the flag, the day record and the history read and replaced, the
// calendar and ODBC's registration read, a new file created (and removed) in each folder the run
// writes. `check` tries them as the job's account and inside the service's sandbox
// (service_view.h), in another process that takes the account's identity or runs in the sandbox
// and reads the settings itself there: the answers are those of the system itself, groups, access
// lists and mounts included, and root reads none of the job's files.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_file.h"
#include "run/run_settings.h"

namespace app {

enum class Access {
  kRead,       // a file the run reads (the settings file, the calendar)
  kAppend,     // a file the run appends to (When.txt)
  kReadWrite,  // a file the run reads and replaces (Flag.txt, the day record, the history)
  kNewFile,    // a folder the run creates files in
};

struct AccessProbe {
  std::string what;  // "station folder", "settings file"
  std::filesystem::path path;
  Access access;
};

// The probes of a run with `settings` (read from `location`) in `working_directory`: the settings
// file first, then what does not depend on the settings (the working folder and its files), then
// what the settings name.
std::vector<AccessProbe> RunAccessProbes(const run::RunSettings& settings, const SettingsLocation& location,
                                         const std::filesystem::path& working_directory);

// Tries `probe` as this process may: "" when it can, else the system's reason.
std::string TryAccess(const AccessProbe& probe);

// A probe and what the probing process answered: "" when it passed, else why not.
struct ProbeAnswer {
  AccessProbe probe;
  std::string reason;
};

// The probing process, which only check starts: `dailyfill <word> SETTINGS_FILE WORKING_FOLDER`
// (an empty SETTINGS_FILE for none). It reads the settings itself, as the account or in the sandbox
// it runs in, and answers each probe on a line of its own; settings it cannot read are the
// settings file's answer, and the probes they would name are left out.
inline constexpr std::string_view kAccessProbeWord = "--check-access-probe";
std::vector<std::string> AccessProbeArguments(const SettingsLocation& location,
                                              const std::filesystem::path& working_directory);
int AnswerAccessProbes(const std::vector<std::string>& arguments, std::ostream& out);
// The answers in the probing process's `output`; fewer when it ended early.
std::vector<ProbeAnswer> AccessProbeAnswers(std::string_view output);

}  // namespace app
