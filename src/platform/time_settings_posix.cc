#include "platform/time_settings.h"

#include <langinfo.h>

#include <string>
#include <utility>

namespace platform {

TimeSettings HostTimeSettings() {
  // Copied at once: POSIX lets each nl_langinfo call overwrite the previous answer.
  const std::string host_format = nl_langinfo(T_FMT);
  // A locale whose time format is "%r" spells out its twelve-hour form in T_FMT_AMPM.
  const std::string twelve_hour = nl_langinfo(T_FMT_AMPM);
  std::string format;
  for (std::size_t i = 0; i < host_format.size(); ++i) {
    if (host_format[i] == '%' && i + 1 < host_format.size()) {
      if (host_format[i + 1] == 'r' && !twelve_hour.empty()) {
        format += twelve_hour;
      } else {
        format += host_format.substr(i, 2);
      }
      ++i;
    } else {
      format += host_format[i];
    }
  }
  std::string am = nl_langinfo(AM_STR);
  std::string pm = nl_langinfo(PM_STR);
  return TimeSettingsFromFormat(format, std::move(am), std::move(pm));
}

}  // namespace platform
