#pragma once
// What differs between the platforms the job runs on and is no system call: where the package
// keeps the job's files, the station's folder the hosts it came from used, how the host's text
// files end their lines. The rest of the program asks these names and never the platform.

#include <string_view>

namespace platform {

#ifdef _WIN32
// The package's folders for the settings and the working folders; none on Windows, where each
// scheduled task names its own.
inline constexpr std::string_view kSystemSettingsFolder = "";
inline constexpr std::string_view kSystemWorkingFolder = "";
// The station's folder when the settings name none: drive m: on the Windows hosts.
inline constexpr std::string_view kDefaultStationFolder = "m:\\Virura\\Station\\";
// How the host's own text files (the log a person reads there) end their lines.
inline constexpr std::string_view kHostLineEnd = "\r\n";
#else
inline constexpr std::string_view kSystemSettingsFolder = "/etc/dailyfill";
inline constexpr std::string_view kSystemWorkingFolder = "/var/lib/dailyfill";
inline constexpr std::string_view kDefaultStationFolder = "station";
inline constexpr std::string_view kHostLineEnd = "\n";
#endif

}  // namespace platform
