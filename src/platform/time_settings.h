#pragma once
// How the host writes a time of day: the parts of its time format that the run's texts depend on.

#include <string>
#include <string_view>

namespace platform {

struct TimeSettings {
  std::string separator = ":";       // between hour, minute and second
  bool leading_zero_in_hours = true;  // "09" rather than "9"
  bool twelve_hour_clock = false;     // hours 1..12 with a designator
  std::string am_designator;          // morning designator, e.g. "AM"
  std::string pm_designator;          // afternoon designator, e.g. "PM"
  bool designator_first = false;      // "PM 3:04:05" rather than "3:04:05 PM"

  friend bool operator==(const TimeSettings&, const TimeSettings&) = default;
};

// Derives the settings from a strftime-style time format (as nl_langinfo(T_FMT) gives it, e.g.
// "%H:%M:%S", "%r", "%p %I.%M.%S") and the locale's designators.
TimeSettings TimeSettingsFromFormat(std::string_view format, std::string am, std::string pm);

// Derives the settings from a Windows time format (LOCALE_STIMEFORMAT, e.g. "HH:mm:ss",
// "h:mm:ss tt", "tt h:mm:ss", "H' h 'mm") and the locale's designators.
TimeSettings TimeSettingsFromWindowsFormat(std::string_view picture, std::string am, std::string pm);

// The host's settings: on POSIX from the LC_TIME locale of the environment (setlocale must have
// been called with ""), on Windows from the user locale.
TimeSettings HostTimeSettings();

}  // namespace platform
