/*
 * Asks wine, when the tests run under it, for the host's Unix name of a Windows path; on real
 * Windows the lookup finds nothing and nothing is returned.
 */
#include "support/wine_file_name.h"

#include <windows.h>

#include <stdexcept>

#include "platform/path_text.h"

namespace test_support {

std::optional<std::string> WineUnixFileName(const std::filesystem::path& file) {
  // Only wine's kernel32 exports it.
  using ToUnix = char* (*)(const wchar_t*);
  const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (to_unix == nullptr) return std::nullopt;
  char* unix_name = to_unix(file.c_str());
  if (unix_name == nullptr) throw std::runtime_error("no Unix name for " + platform::PathText(file));
  std::string name(unix_name);
  // The name is allocated on the process heap, so it is copied before being freed there.
  HeapFree(GetProcessHeap(), 0, unix_name);
  return name;
}

}  // namespace test_support
