#pragma once
// Conversion of the program's UTF-8 text to the station's Windows-1251 code page.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `utf8` in Windows-1251; nullopt when it is not UTF-8 or holds a character that code page lacks,
// so that the caller decides what becomes of such a value. Fails only when no conversion is
// available at all.
std::optional<std::string> Utf8ToWindows1251(std::string_view utf8);

// Of the platform: the conversion of a text that is not all ASCII, as above.
std::optional<std::string> ConvertToWindows1251(std::string_view utf8);

}  // namespace platform
