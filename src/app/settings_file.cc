#include "app/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "app/ini_text.h"
#include "app/settings_keys.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/text_file.h"
#include "run/exit_status.h"

namespace app {
namespace {

// The whole content of `file`, which must be a regular file.
std::string ReadSettingsText(const std::filesystem::path& file) {
  const std::string name = platform::PathText(file);
  std::error_code ignored;
  const auto type = std::filesystem::status(file, ignored).type();
  if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found &&
      type != std::filesystem::file_type::none) {
    throw platform::Failure({.file = name, .cause = "the settings file is not a regular file"});
  }
  std::FILE* stream = platform::OpenForReading(file);
  if (stream == nullptr) {
    throw platform::Failure({.file = name, .cause = fmt::format("cannot read the settings file: {}", std::strerror(errno))});
  }
  std::string text;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, count);
  const bool failed = std::ferror(stream) != 0;
  const int cause = errno;
  std::fclose(stream);
  if (failed) {
    throw platform::Failure({.file = name, .cause = fmt::format("cannot read the settings file: {}", std::strerror(cause))});
  }
  return text;
}

}  // namespace

run::RunSettings LoadSettings(const std::filesystem::path& file, bool must_exist) {
  // A link to a missing file is a mistake to report, not an absent file.
  std::error_code ignored;
  if (!must_exist && std::filesystem::symlink_status(file, ignored).type() == std::filesystem::file_type::not_found) {
    return {};
  }
  const std::string text = ReadSettingsText(file);
  run::RunSettings settings;
  ReadIniText(platform::PathText(file), text, kSettingsSections,
              [&](const IniEntry& entry) { TakeSetting(entry, settings); });
  return settings;
}

std::string SettingsBlock() {
  std::string block;
  std::string_view section;
  for (const SettingsKey& key : SettingsKeys()) {
    if (key.section != section) {
      block += fmt::format("{}[{}]\n", section.empty() ? "" : "\n", key.section);
      section = key.section;
    }
    // "key = default" padded so that the comments line up.
    block += fmt::format("{:<34}; {}{}\n", fmt::format("{} = {}", key.name, key.default_value), key.help,
                         key.values.empty() ? "" : "; " + key.values);
  }
  return block;
}

std::string SettingsReference() {
  return "Settings file: dailyfill.ini in the working directory, or the file of --config.\n"
         "Every key is optional; an unknown section or key, or a key written twice, is an error.\n"
         "Durations: 45s, 90m, 23h or a number of seconds, at most a week.\n\n" +
         SettingsBlock() +
         "\nWorking directory: When.txt (run log, must exist), Flag.txt (phase flag, \"0\" or \"1\").\n"
         "Exit status: " + run::ExitStatusList() + ".";
}

}  // namespace app
