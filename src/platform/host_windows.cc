/*
 * Windows process id and computer name, the name turned from UTF-16 into UTF-8.
 */
#include "platform/host.h"

#include <windows.h>

#include "platform/wide_text_windows.h"

namespace platform {

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return "(unknown)";
  // On success `size` counts the characters without the terminating NUL.
  return Utf8FromWide(std::wstring_view(name, size));
}

}  // namespace platform
