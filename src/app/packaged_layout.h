#pragma once
// Where the Debian package keeps a campaign on Linux: the plain unit's settings
// /etc/dailyfill/dailyfill.ini with the working folder /var/lib/dailyfill, and each campaign of
// several on the host (dailyfill@NAME.service) /etc/dailyfill/NAME.ini with /var/lib/dailyfill/NAME.
// A command run by hand in a working folder reads that folder's campaign's settings, never
// another campaign's. Windows has no packaged layout: each scheduled task names its own folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The account the packaged service runs as.
inline constexpr const char* kPackagedAccount = "dailyfill";

// The packaged service's settings file, /etc/dailyfill/dailyfill.ini; "" on Windows.
std::string SystemSettingsFile();

// The settings file of the campaign whose working folder is `working_directory`:
// /etc/dailyfill/NAME.ini for /var/lib/dailyfill/NAME, else /etc/dailyfill/dailyfill.ini; empty
// on Windows.
std::filesystem::path SystemSettingsFileFor(const std::filesystem::path& working_directory);

// The working folder of the packaged campaign whose settings are `settings_file`
// (/etc/dailyfill/NAME.ini), or nullopt for settings kept anywhere else.
std::optional<std::filesystem::path> PackagedWorkingFolderFor(const std::filesystem::path& settings_file);

// The unit that runs the campaign of `working_directory`: dailyfill@NAME.service for
// /var/lib/dailyfill/NAME, else dailyfill.service.
std::string ServiceUnitFor(const std::filesystem::path& working_directory);

// The settings files of the packaged campaigns on this host (/etc/dailyfill/*.ini), each with its
// working folder; none on Windows, or where the folder cannot be read.
struct PackagedCampaign {
  std::filesystem::path settings_file;
  std::filesystem::path working_folder;
};
std::vector<PackagedCampaign> PackagedCampaigns();

// The campaign's name, which labels its metrics: the settings file's name without ".ini"
// ("dailyfill" for dailyfill.ini, "north" for /etc/dailyfill/north.ini), "dailyfill" without one.
std::string CampaignName(const std::filesystem::path& settings_file, bool found);

}  // namespace app
