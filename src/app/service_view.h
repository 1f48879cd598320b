#pragma once
// What `check` cannot see from its own account and shell but the scheduled run meets: the account
// the service runs as, the sandbox systemd sets up for it, and the settings file it is given.
// On Linux, run as root, check tries every file and folder of the run (access_probe.h) in a child
// process that takes the service account's identity (initgroups, setgid, setuid), and again
// inside a transient unit that carries the service's own sandbox and account (systemd-run with
// the unit's properties); a failure is a FAIL item with the command or drop-in that mends it.
// Inside the service itself (INVOCATION_ID set) check's own items already tell the truth. Where
// systemd cannot be asked, a warning says what was not checked. Windows has none of this: its
// scheduled task runs as an account whose access lists the run's own items check.

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings_file.h"
#include "run/unit1.h"

namespace app {

struct ServiceLine {
  enum class Mark { kOk, kWarn, kFail };
  Mark mark;
  std::string item;
  std::string detail;
};

struct ServiceView {
  std::vector<ServiceLine> lines;
  // The run's files and folders were tried as the service's account: check's own items, made as
  // root, need not warn that they were.
  bool tried_as_account = false;
};

// The service's view for a check of `settings` (read from `location`) in `working_directory`.
ServiceView CheckServiceView(const run::RunSettings& settings, const SettingsLocation& location,
                             const std::filesystem::path& working_directory);

}  // namespace app
