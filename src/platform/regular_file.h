#pragma once
// Files an operator names for the program to read whole or to write beside its own (the settings
// file, the metrics file, the log file): only a regular file, or none, is read, replaced or
// appended to. A FIFO, a device, a folder or, on Windows, a device name (NUL, CON, \\.\pipe\...)
// is refused naming it and left alone, and is never opened in a way that can block.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_file.h"

namespace platform {

// Why `path` (links followed) is no file to read or replace, "a FIFO, not a regular file", or ""
// for a regular file or none. Looks at it without opening it.
std::string NotARegularFile(const std::filesystem::path& path);

// Fail naming `path` unless it is a regular file (links followed), looking at it without opening
// it: a file the run must find ("File not found" when it is missing), and one it reads if it is
// there or replaces. A FIFO, a device or a folder would block the open or the run's work.
void RequireRegularFile(const std::filesystem::path& path);
void RequireRegularFileOrNone(const std::filesystem::path& path);

// `path` opened as `opening` says without blocking, checked to be a regular file first and again
// once open; nullopt when a file to open that exists is missing. Any other fault throws a Failure
// naming the file.
std::optional<SystemFile> OpenRegularFile(const std::filesystem::path& path, FileOpening opening);

// The first `limit` bytes of `path` (all of it when shorter), or nullopt when it is missing. It is
// opened without blocking and checked to be a regular file before it is read. Any other fault
// throws a Failure naming the file.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t limit);

// The whole of `path`, read as ReadRegularFile reads it, or nullopt when it is missing. A file of
// more than `limit` bytes fails naming the file and the limit ("larger than 1 MiB: not a
// calendar", `what` being "a calendar") rather than being read in part: a file cut short reads
// as another, its last line cut in the middle.
std::optional<std::string> ReadWholeRegularFile(const std::filesystem::path& path, std::size_t limit,
                                                std::string_view what);

// Appends `bytes` to `path`, creating it readable by all when it is missing. It is opened without
// blocking and checked to be a regular file before anything is written; any fault throws a
// Failure naming the file.
void AppendToRegularFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform
