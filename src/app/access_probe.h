#pragma once
// The files and folders a run uses, each tried the way the run uses it: the settings file read,
// the run log appended to, the flag read and written, a new file created (and removed) in each
// folder the run writes. `check` tries them as the job's account and inside the service's sandbox
// (service_view.h), in another process that takes the account's identity or runs in the sandbox:
// the answers are those of the system itself, groups, access lists and mounts included.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_file.h"
#include "run/unit1.h"

namespace app {

enum class Access {
  kRead,      // a file the run reads (the settings file)
  kAppend,    // a file the run appends to (When.txt)
  kReadWrite, // a file the run reads and replaces (Flag.txt)
  kNewFile,   // a folder the run creates files in
};

struct AccessProbe {
  std::string what;            // "station folder", "settings file"
  std::filesystem::path path;
  Access access;
};

// The probes of a run with `settings` (read from `location`) in `working_directory`.
std::vector<AccessProbe> RunAccessProbes(const run::RunSettings& settings, const SettingsLocation& location,
                                         const std::filesystem::path& working_directory);

// Tries `probe` as this process may: "" when it can, else the system's reason.
std::string TryAccess(const AccessProbe& probe);

// The command line word of the probing process (`dailyfill <word> ACCESS PATH ...`), which only
// check starts; and that process's work: one answer line per probe on `out`, "ok" or "FAIL <reason>".
inline constexpr std::string_view kAccessProbeWord = "--check-access-probe";
std::vector<std::string> AccessProbeArguments(const std::vector<AccessProbe>& probes);
int AnswerAccessProbes(const std::vector<std::string>& arguments, std::ostream& out);
// The reasons in the probing process's `output`, one per probe ("" for ok); fewer when it ended early.
std::vector<std::string> AccessProbeAnswers(std::string_view output);

}  // namespace app
