#pragma once
// What differs between the platforms the job runs on and is no system call: where the package
// keeps the job's files, the station's folder the hosts it came from used, how the host's text
// files end their lines. The rest of the program asks these names and never the platform.

#include <string>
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

// How a person starts a campaign's job again by hand, for a failed start's advice: its scheduled
// task `task` on Windows; on Linux its systemd unit `unit`, in one line for whatever state the
// failure left the unit in: waiting out RestartSec (where a start queues behind the wait and only
// a restart runs it now), failed, or at its start limit (which reset-failed lifts). A run that is
// going again meanwhile is left alone, as a restart would stop it.
inline std::string StartAgainCommand([[maybe_unused]] std::string_view unit, [[maybe_unused]] std::string_view task) {
#ifdef _WIN32
  return "schtasks /run /tn " + std::string(task);
#else
  const std::string name(unit);
  return "systemctl reset-failed " + name + "; systemctl is-active --quiet " + name + " || systemctl restart " + name;
#endif
}

}  // namespace platform
