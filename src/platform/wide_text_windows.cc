/*
 * Converts UTF-16 text from the Windows API to UTF-8 and turns a GetLastError code into the
 * system's message, or into "system error N" when there is none.
 */
#include "platform/wide_text_windows.h"

#include <fmt/format.h>

namespace platform {

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  // With an explicit length no terminating zero is counted: this call, with no buffer, returns the
  // byte count the second call fills.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string SystemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A failing FormatMessageW returns 0, which leaves text empty, so the fallback below names the
  // number.
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return fmt::format("system error {}", error);
  return Utf8FromWide(text);
}

}  // namespace platform
