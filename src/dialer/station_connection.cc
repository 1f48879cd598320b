#include "dialer/station_connection.h"

#include "platform/path_text.h"

namespace dialer {

db::Database MakeStationConnection(const StationSettings& settings, const std::filesystem::path& working_directory) {
  constexpr int kUnusedFetchRows = 20;  // nothing is read from the station
  return db::Database("station database", settings.connection, working_directory, kUnusedFetchRows);
}

std::filesystem::path StationFolderFor(const StationSettings& settings, const std::filesystem::path& working_directory) {
  return working_directory / platform::PathFromUtf8(settings.folder);
}

std::filesystem::path StationFileNameFor(const StationSettings& settings,
                                         const std::filesystem::path& working_directory,
                                         const std::string& run_stamp) {
  return StationFolderFor(settings, working_directory) / (run_stamp + ".txt");
}

}  // namespace dialer
