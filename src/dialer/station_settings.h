#pragma once
// How the run reaches the dialer station: the [station] section of the settings file.

#include <string>

namespace dialer {

// Where the station's folder is on this platform: drive m: on the Windows hosts.
#ifdef _WIN32
inline constexpr const char* kDefaultStationFolder = "m:\\Virura\\Station\\";
#else
inline constexpr const char* kDefaultStationFolder = "station";
#endif

struct StationSettings {
  std::string connection = "sqlite:station.db";  // the store behind the station's alias Virura_n
  std::string folder = kDefaultStationFolder;    // relative to the working directory
};

}  // namespace dialer
