#pragma once
// Text of the Windows API (UTF-16) as the program's UTF-8, and system error messages.

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

std::string Utf8FromWide(std::wstring_view wide);
// The system's message for a GetLastError() code, without its final line end.
std::string SystemErrorText(DWORD error);

}  // namespace platform
