#pragma once
// Whether two names lead to one file: by what the file is where both are there (links, hard links,
// "." and ".." all come to the same), and by the names resolved where one is not there yet.

#include <filesystem>

namespace platform {

// Whether `a` and `b` name the same file or folder: the same identity where both exist, otherwise
// the same path once the links and dots of its existing part are resolved (letter case ignored
// where the system ignores it).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace platform
