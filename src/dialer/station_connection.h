#pragma once
// Database1: the store behind the station's alias Virura_n, and the station's folder.

#include <filesystem>
#include <string>

#include "db/database.h"
#include "dialer/station_settings.h"

namespace dialer {

// Empties the station's table.
inline constexpr const char* kEmptyInfText = "delete from inf";

// The station's database of `settings`, not yet open. kEmptyInfText is sent naming Inf as its
// store keeps it.
db::Database MakeStationConnection(const StationSettings& settings, const std::filesystem::path& working_directory);

// The station's folder, where its files go.
std::filesystem::path StationFolderFor(const StationSettings& settings, const std::filesystem::path& working_directory);

// This run's station file: the station folder, the run stamp, ".txt".
std::filesystem::path StationFileNameFor(const StationSettings& settings,
                                         const std::filesystem::path& working_directory,
                                         const std::string& run_stamp);

}  // namespace dialer
