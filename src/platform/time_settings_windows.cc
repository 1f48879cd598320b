#include "platform/time_settings.h"

#include <windows.h>

#include <string>

#include "platform/wide_text_windows.h"

namespace platform {
namespace {

// A value of the user's locale as UTF-8; "" if the locale has none.
std::string UserLocaleValue(LCTYPE item) {
  const int size = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, nullptr, 0);
  if (size <= 0) return {};
  std::wstring value(static_cast<std::size_t>(size), L'\0');
  const int written = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, value.data(), size);
  if (written <= 0) return {};
  value.resize(static_cast<std::size_t>(written) - 1);  // less the terminating zero
  return Utf8FromWide(value);
}

}  // namespace

TimeSettings HostTimeSettings() {
  return TimeSettingsFromWindowsFormat(UserLocaleValue(LOCALE_STIMEFORMAT), UserLocaleValue(LOCALE_S1159),
                                       UserLocaleValue(LOCALE_S2359));
}

}  // namespace platform
