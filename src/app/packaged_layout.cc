/*
 * Maps among a working folder, its settings file and its service unit in the packaged layout,
 * using the settings and working folder constants from the platform headers. InstanceOf takes a
 * campaign name from a folder directly below the working folder. SystemSettingsFileFor and
 * ServiceUnitFor build on InstanceOf, while PackagedWorkingFolderFor maps a settings file back to
 * its folder, and PackagedCampaigns applies that mapping to each entry of the settings folder. An
 * empty folder constant gives no settings file, no instance and no campaigns.
 */
#include "app/packaged_layout.h"

#include <system_error>

#include "platform/host_conventions.h"
#include "platform/path_text.h"

namespace app {
namespace {

constexpr std::string_view kSettingsFolder = platform::kSystemSettingsFolder;
constexpr std::string_view kWorkingFolder = platform::kSystemWorkingFolder;
constexpr const char* kPlainCampaign = "dailyfill";

}  // namespace

namespace {

// NAME of a campaign's working folder /var/lib/dailyfill/NAME, or "" for any other folder.
std::string InstanceOf(const std::filesystem::path& working_directory) {
  const std::filesystem::path folder = working_directory.lexically_normal();
  // Only a folder whose parent is exactly the working folder constant W counts: W/north yields
  // "north", while W itself or W/north/sub yield "".
  if (kWorkingFolder.empty() || !folder.has_filename() || folder.parent_path() != kWorkingFolder) return "";
  return platform::PathText(folder.filename());
}

}  // namespace

std::filesystem::path SystemSettingsFileFor(const std::filesystem::path& working_directory) {
  if (kSettingsFolder.empty()) return {};
  const std::string instance = InstanceOf(working_directory);
  // A campaign folder named dailyfill maps to dailyfill.ini, which PackagedWorkingFolderFor maps
  // back to W itself, not to W/dailyfill.
  return std::filesystem::path(kSettingsFolder) / ((instance.empty() ? std::string(kPlainCampaign) : instance) + ".ini");
}

std::string ServiceUnitFor(const std::filesystem::path& working_directory) {
  const std::string instance = InstanceOf(working_directory);
  return instance.empty() ? std::string(kPlainCampaign) + ".service" : std::string(kPlainCampaign) + "@" + instance + ".service";
}

std::optional<std::filesystem::path> PackagedWorkingFolderFor(const std::filesystem::path& settings_file) {
  const std::filesystem::path file = settings_file.lexically_normal();
  // Only a .ini file directly in the settings folder S qualifies: S/north.ini gives W/north, while
  // S/sub/north.ini or S/north.conf give nullopt.
  if (kSettingsFolder.empty() || file.parent_path() != kSettingsFolder || file.extension() != ".ini") {
    return std::nullopt;
  }
  const std::filesystem::path campaign = file.stem();
  if (campaign == kPlainCampaign) return std::filesystem::path(kWorkingFolder);
  return std::filesystem::path(kWorkingFolder) / campaign;
}

std::string SystemSettingsFile() {
  if (kSettingsFolder.empty()) return "";
  return platform::PathText(std::filesystem::path(kSettingsFolder) / (std::string(kPlainCampaign) + ".ini"));
}

std::vector<PackagedCampaign> PackagedCampaigns() {
  std::vector<PackagedCampaign> campaigns;
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing; the loop stops and
  // returns what it has gathered so far.
  for (std::filesystem::directory_iterator it(std::filesystem::path(kSettingsFolder), error), end; !error && it != end; it.increment(error)) {
    if (const std::optional<std::filesystem::path> folder = PackagedWorkingFolderFor(it->path())) {
      campaigns.push_back({it->path(), *folder});
    }
  }
  return campaigns;
}

std::string CampaignName(const std::filesystem::path& settings_file, bool found) {
  // With no settings file found, or a file whose stem is empty, the label falls back to the plain
  // campaign name.
  if (!found || settings_file.stem().empty()) return kPlainCampaign;
  return platform::PathText(settings_file.stem());
}

}  // namespace app
