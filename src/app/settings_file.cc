/*
 * Finds the settings file, reads it and turns its entries into run settings, and also writes out
 * the defaults and the --help text. LocateSettings picks the file: either --config's file or the
 * first default place that is there. LoadSettings then reads that file as a size-capped regular
 * file and passes each INI entry to TakeSetting, which stores it or throws. LoadCalendar must come
 * after LoadSettings because it reads the calendar file that the loaded settings name.
 */
#include "app/settings_file.h"

#include <optional>

#include <fmt/format.h>

#include "app/ini_text.h"
#include "app/packaged_layout.h"
#include "app/settings_keys.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "run/exit_status.h"

namespace app {
namespace {

// A settings file is a few kilobytes; anything this large is some other file named by mistake.
constexpr std::size_t kLargestSettingsFile = 1024 * 1024;

// The whole content of `file`, which must be a regular file.
std::string ReadSettingsText(const std::filesystem::path& file) {
  const std::string name = platform::PathText(file);
  // A non-empty answer means the path is not a regular file. Its wording is not used; the fixed
  // cause is reported in its place.
  if (!platform::NotARegularFile(file).empty()) {
    throw platform::Failure({.file = name, .cause = "the settings file is not a regular file"});
  }
  // The read is capped at kLargestSettingsFile (1 MiB). A nullopt from the read is reported as the
  // file not being there.
  const std::optional<std::string> text = platform::ReadWholeRegularFile(file, kLargestSettingsFile, "a settings file");
  if (!text) throw platform::Failure({.file = name, .cause = "the settings file is not there"});
  return *text;
}

}  // namespace

SettingsLocation LocateSettings(const std::filesystem::path& working_directory, const std::optional<std::string>& config,
                                const std::vector<std::filesystem::path>& default_places) {
  // symlink_status does not follow links, so a link to nothing counts as there and fails later
  // when read. Only a not_found type counts as absent, so a path that cannot be examined also
  // counts as there and is reported once it is read.
  const auto there = [](const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::symlink_status(file, ignored).type() != std::filesystem::file_type::not_found;
  };
  if (config) {
    // An empty --config would otherwise name the working directory itself.
    if (config->empty()) throw platform::Failure("--config names no settings file");
    // An absolute --config replaces the working directory: "a.ini" in /var/lib/x gives
    // /var/lib/x/a.ini, while "/etc/y.ini" stays /etc/y.ini.
    const std::filesystem::path file = working_directory / platform::PathFromUtf8(*config);
    return {file, {file}, true, there(file)};
  }
  // This needs at least one default place. When none is there, `file` stays the first place and
  // `found` stays false.
  SettingsLocation location{default_places.front(), default_places, false, false};
  for (const std::filesystem::path& file : default_places) {
    if (!there(file)) continue;
    location.file = file;
    location.found = true;
    break;
  }
  return location;
}

std::vector<std::filesystem::path> DefaultSettingsPlaces(const std::filesystem::path& working_directory) {
  std::vector<std::filesystem::path> places = {working_directory / "dailyfill.ini"};
  // The system's file is a second place only where SystemSettingsFile() names one.
  if (!SystemSettingsFile().empty()) places.push_back(SystemSettingsFileFor(working_directory));
  return places;
}

run::RunSettings LoadSettings(const std::filesystem::path& file, bool must_exist) {
  // A link to a missing file is a mistake to report, not an absent file.
  std::error_code ignored;
  // The defaults are returned only when the file need not exist and nothing, not even a link, is
  // at the path.
  if (!must_exist && std::filesystem::symlink_status(file, ignored).type() == std::filesystem::file_type::not_found) {
    return {};
  }
  const std::string text = ReadSettingsText(file);
  run::RunSettings settings;
  // TakeSetting throws on any unknown key, so a bad entry stops the whole load.
  ReadIniText(platform::PathText(file), text, kSettingsSections,
              [&](const IniEntry& entry) { TakeSetting(entry, settings); });
  return settings;
}

void LoadCalendar(run::RunSettings& settings, const std::filesystem::path& working_directory) {
  // An empty calendar file means no calendar, and `listed` keeps its default.
  if (settings.calendar.file.empty()) return;
  settings.calendar.listed = run::Calendar::Read(working_directory / platform::PathFromUtf8(settings.calendar.file));
}

std::string SettingsBlock() {
  std::string block;
  std::string_view section;
  for (const SettingsKey& key : SettingsKeys()) {
    if (key.section != section) {
      // Each section header but the first is preceded by a blank line.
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
  return std::string("Settings file: the file of --config, or else the first that is there of dailyfill.ini in the "
                     "working directory") +
         (!SystemSettingsFile().empty() ? " and " + SystemSettingsFile() : std::string()) + ".\n"
         "Every key is optional; an unknown section or key, or a key written twice, is an error.\n"
         "Durations: 45s, 90m, 23h or a number of seconds, at most a week.\n\n" +
         SettingsBlock() +
         "\nWorking directory: When.txt (run log, must exist), Flag.txt (phase flag, \"0\" or \"1\").\n"
         "Exit status: " + run::ExitStatusList() + ".";
}

}  // namespace app
