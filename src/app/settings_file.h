#pragma once
// The settings file (dailyfill.ini): [campaign], [station] and [report]. Every key is optional;
// an unknown section or key, a value out of its range and a section or key written twice are
// errors, so a typo never falls back to a default silently.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "run/unit1.h"

namespace app {

// Invalid settings: the message names the file, the line and the key.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads `file`, which must be a regular file. A missing file gives the defaults unless `must_exist`.
run::RunSettings LoadSettings(const std::filesystem::path& file, bool must_exist);

// What the settings are, for --help.
std::string SettingsReference();

}  // namespace app
