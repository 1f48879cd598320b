#pragma once
// `dailyfill check`: a read-only preflight of a deployment. One line per item, marked ok, FAIL or
// warn, with its reason: the settings file (which one, and who may read it), both databases with
// every table and column the statements use, the station folder, the metrics and log files, the
// working folder, When.txt, Flag.txt and whether a run holds the working folder now. It
// writes to no database and to neither When.txt nor Flag.txt, takes no lock and does not wait for
// the control mark.

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/service_view.h"
#include "app/settings_file.h"
#include "platform/clock.h"
#include "run/run_settings.h"

namespace app {

// A table and the columns of it that check asks for.
struct CheckedTable {
  const char* table;
  std::vector<std::string> columns;
};

// The campaign tables and columns the run's statements use, which check asks the database for.
std::span<const CheckedTable> CheckedCampaignTables();

struct CheckInput {
  const run::RunSettings& settings;
  SettingsLocation settings_location;   // where the settings came from, or were looked for
  std::filesystem::path working_directory;
  platform::Clock& clock;               // times the logins
  std::ostream* verbose = nullptr;      // receives each statement before it is sent
  // What the service meets, taken before the settings were read (CheckServiceView).
  ServiceView service = {};
};

// Checks every item, writing its line to `out`: 0 when none failed, 1 otherwise.
int RunCheck(const CheckInput& input, std::ostream& out);

// The lines of `service` as check writes them, for a check whose settings could not be read.
void PrintServiceView(const ServiceView& service, std::ostream& out);

}  // namespace app
