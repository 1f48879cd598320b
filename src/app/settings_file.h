#pragma once
// The settings file (dailyfill.ini): [campaign], [station] and [report], with the keys of
// settings_keys.h. Every key is optional; an unknown section or key, a value out of its range and
// a section or key written twice are errors, so a typo never falls back to a default silently.

#include <filesystem>
#include <string>

#include "run/unit1.h"

namespace app {

// Reads `file`, which must be a regular file. A missing file gives the defaults unless
// `must_exist`. Invalid settings throw a platform::Failure naming the file, the line and the key.
run::RunSettings LoadSettings(const std::filesystem::path& file, bool must_exist);

// Every key at its default with its help as a comment, section by section, as a settings file
// writes them.
std::string SettingsBlock();

// What the settings and the exit statuses are, for --help.
std::string SettingsReference();

}  // namespace app
