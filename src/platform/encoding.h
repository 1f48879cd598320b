#pragma once
// Conversion of the program's UTF-8 text to the station's Windows-1251 code page.

#include <string>
#include <string_view>

namespace platform {

// `utf8` in Windows-1251. A character that code page lacks fails, naming the text.
std::string Utf8ToWindows1251(std::string_view utf8);

}  // namespace platform
