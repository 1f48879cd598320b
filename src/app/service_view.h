#pragma once
// What `check` cannot see from its own account and shell but the scheduled run meets: the account
// the service runs as, the sandbox systemd sets up for it, and the settings file it is given.
// On Linux, run as root, check tries every file and folder of the run (access_probe.h) in a child
// process that takes the service account's identity (initgroups, setgid, setuid), and again
// inside a transient unit that carries the service's own sandbox and account (systemd-run with
// the unit's properties); a failure is a FAIL item with the command or drop-in that mends it.
// The view is taken before the settings are read, and names the account the rest of the check
// takes on: root reads none of the job's files itself, its settings included. Inside the service
// itself (INVOCATION_ID set) check's own items already tell the truth. Where systemd cannot be
// asked, a warning says what was not checked. Windows has none of this: its scheduled task runs as
// an account whose access lists the run's own items check.

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings_file.h"
#include "run/run_settings.h"

namespace app {

struct ServiceLine {
  enum class Mark { kOk, kWarn, kFail };
  Mark mark;
  std::string item;
  std::string detail;
};

struct ServiceView {
  std::vector<ServiceLine> lines;
  // The run's files and folders were tried as the service's account.
  bool tried_as_account = false;
  // The account whose identity the rest of the check takes (the service's, or the working
  // folder's owner), where it runs as root and that is another account; "" for none.
  std::string account;
  // The time of day the service's timer starts the run ("07:30"), where the timer names one.
  std::string timer_time;
  std::string timer;  // that timer's unit
};

// The service's view for a check of the settings at `location` in `working_directory`; reads
// none of the job's files.
ServiceView CheckServiceView(const SettingsLocation& location, const std::filesystem::path& working_directory);

}  // namespace app
