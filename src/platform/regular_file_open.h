#pragma once
// The per-platform half of regular_file.h: opening a file that must be a regular one.

#include <filesystem>
#include <string>

namespace platform {

enum class RegularFileUse { kRead, kAppend };

// Whether `path` names a device rather than a file (Windows: NUL, CON, COM1, \\.\pipe\...).
bool IsDeviceName(const std::filesystem::path& path);

// Opens `path` without blocking, for reading or for appending (creating it readable by all), and
// checks on the open file that it is a regular file. Returns a file_calls descriptor, or -1 when
// a file to read is missing; a file that is none, or any other fault, throws a Failure naming it.
int OpenRegularFile(const std::filesystem::path& path, RegularFileUse use);

// "a FIFO, not a regular file" for a std::filesystem type that is not regular.
std::string NotRegularText(std::filesystem::file_type type);

}  // namespace platform
