#pragma once
// A working folder is one: a command that changes anything (the daily run, export) and plan run
// only in a folder that holds the job's run log and phase flag, and not as an account whose files
// would shut the job's own account out. The refusal comes before any connection or lock, and says
// where the working folder is and as whom to run there.

#include <filesystem>
#include <optional>
#include <string>

#include "app/settings_file.h"

namespace app {

struct WorkingFolderRefused {
  std::string reason;
  // The folder lacks the run log or the flag (a working folder that lost one is a fault of the
  // job's); otherwise it belongs to another account.
  bool not_a_working_folder = false;
};

// What a command needs of the folder it runs in.
struct WorkingFolderUse {
  bool writes = false;  // it changes files there
  // It refuses a folder without When.txt or Flag.txt; the daily run does not, as the job it
  // replaces did not: it looks for them itself, when it needs them.
  bool needs_its_files = true;
};

// Why `command` ("dailyfill export") must not run in `folder`, or nullopt: the folder lacks
// When.txt or Flag.txt; or, for a command that writes, its lock file belongs to another account.
// The reason ends with how to run it (HowToRun).
std::optional<WorkingFolderRefused> WorkingFolderRefusal(const std::filesystem::path& folder,
                                                         const SettingsLocation& settings, const std::string& command,
                                                         WorkingFolderUse use);

// Why `command`, which writes in `folder`, must not run there as root, or nullopt: the folder
// belongs to another account, whose lock file and files root's would shut out. Asked before the
// settings are read, which are that account's to write.
std::optional<WorkingFolderRefused> RootRefusal(const std::filesystem::path& folder, const SettingsLocation& settings,
                                                const std::string& command);

// How to run `command` where it belongs, as `account` ("" when not known): for settings of the
// packaged layout, "run it in the working folder as the account that runs the job: cd
// /var/lib/dailyfill && runuser -u dailyfill -- dailyfill export".
std::string HowToRun(const SettingsLocation& settings, const std::string& command, const std::string& account);

}  // namespace app
