#pragma once
// Paths from the program's UTF-8 text and back. POSIX paths are bytes; Windows paths are UTF-16,
// and there std::filesystem's narrow conversions (path(std::string), string()) use the C
// library's code page rather than UTF-8, so text and paths cross through these instead.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path PathFromUtf8(std::string_view text);

// `path` in UTF-8, fit for messages and for APIs that take UTF-8 names (SQLite).
std::string PathText(const std::filesystem::path& path);

}  // namespace platform
