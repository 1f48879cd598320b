#pragma once
// The settings keys, in one table: each key's section, name, the values its parser takes, its
// default and a line of help. The table reads the settings file (TakeSetting) and writes --help's
// settings part (SettingsReference); the tests hold the sample settings file and the README's
// settings block to it. A manual page is made from the rows SettingsKeys() returns, and from
// run::ExitStatuses() (run/exit_status.h), so that it cannot drift from the program either.

#include <string>
#include <string_view>
#include <vector>

#include "app/ini_text.h"
#include "run/run_settings.h"

namespace app {

// The sections of the settings file, in the order --help shows them.
inline constexpr std::string_view kSettingsSections[] = {"campaign", "station", "report", "calendar"};

struct SettingsKey {
  std::string_view section;
  std::string_view name;
  std::string values;         // what the key takes: "1 to 10000", "auto | none"; "" for any text
  std::string default_value;  // as the settings file writes it; "" for none
  std::string_view help;      // one line
};

// Every key, section by section, in the order --help and the sample settings file show them.
std::vector<SettingsKey> SettingsKeys();

// Sets `entry`'s key in `settings`. An unknown key or a value its parser refuses throws a
// platform::Failure whose cause names the key; a value is shown with any password masked.
void TakeSetting(const IniEntry& entry, run::RunSettings& settings);

}  // namespace app
