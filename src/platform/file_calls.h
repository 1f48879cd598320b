#pragma once
// The operating system's file calls behind the text files and the folder lock, one interface for
// POSIX and Windows (where they go through the C runtime's descriptors). Failures return -1 with
// errno set, as the POSIX calls do, so both report the same reasons.

#include <cstddef>
#include <cstdio>
#include <filesystem>

namespace platform::file_calls {

// Opens `path` with open(2) flags (O_RDONLY, O_WRONLY | O_APPEND, O_RDWR | O_CREAT), in binary
// mode and not inherited by child processes.
int Open(const std::filesystem::path& path, int flags);
// fopen(3) of `path` with `mode` ("rb").
std::FILE* OpenStream(const std::filesystem::path& path, const char* mode);
// Bytes read (0 at the end) or written, or -1.
long Read(int descriptor, char* buffer, std::size_t size);
long Write(int descriptor, const char* bytes, std::size_t size);
int Close(int descriptor);

}  // namespace platform::file_calls
