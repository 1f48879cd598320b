#pragma once
// The settings file (dailyfill.ini): [campaign], [station], [report] and [calendar], with the
// keys of settings_keys.h. Every key is optional; an unknown section or key, a value out of its
// range and a section or key written twice are errors, so a typo never falls back to a default
// silently.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run/run_settings.h"

namespace app {

// Where the settings come from.
struct SettingsLocation {
  std::filesystem::path file;                    // the file read, or the first place looked at when none is there
  std::vector<std::filesystem::path> looked_at;  // every place looked at, in order
  bool given = false;                            // named by --config, so it must exist
  bool found = false;                            // `file` is there (a link to nothing counts: it is an error)
};

// --config's file (`config`, relative to `working_directory`), or the first of `default_places`
// that is there.
SettingsLocation LocateSettings(const std::filesystem::path& working_directory, const std::optional<std::string>& config,
                                const std::vector<std::filesystem::path>& default_places);

// The default places of the settings file for `working_directory`: its dailyfill.ini, then, where
// there is one, the system's settings file of its campaign (SystemSettingsFile(), or
// /etc/dailyfill/NAME.ini in a campaign's folder /var/lib/dailyfill/NAME: packaged_layout.h).
std::vector<std::filesystem::path> DefaultSettingsPlaces(const std::filesystem::path& working_directory);

// Reads `file`, which must be a regular file. A missing file gives the defaults unless
// `must_exist`. Invalid settings throw a platform::Failure naming the file, the line and the key.
run::RunSettings LoadSettings(const std::filesystem::path& file, bool must_exist);

// Reads the calendar the settings name (relative to `working_directory`) into them; a calendar that
// cannot be read or has a bad line throws a platform::Failure naming the file and the line.
void LoadCalendar(run::RunSettings& settings, const std::filesystem::path& working_directory);

// Every key at its default with its help as a comment, section by section, as a settings file
// writes them.
std::string SettingsBlock();

// What the settings and the exit statuses are, for --help.
std::string SettingsReference();

}  // namespace app
