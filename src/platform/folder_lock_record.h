#pragma once
// The folder lock file's layout, the same on every platform: the holder's line from the start,
// NUL bytes after it, and the one byte the lock covers. The lock lies past the line so that the
// line stays readable where locks are mandatory (Windows) and can be rewritten as the run moves on.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::int64_t kFolderLockByte = 1024;

std::filesystem::path FolderLockFile(const std::filesystem::path& folder);

// "process <pid> on host <host> since <dd.mm.yyyy hh:mm:ss>", of this process now.
std::string FolderLockHolderIdentity();

// The bytes written from the start of the lock file: `holder`, ": ", `activity`, cut to fit
// before the locked byte, a line end, then NUL bytes up to the locked byte and with it.
std::string FolderLockRecord(std::string_view holder, std::string_view activity);

// The holder's line out of the lock file's leading bytes.
std::string FolderLockHolderFrom(std::string_view bytes);

// "another dailyfill run holds the folder <folder> (<the holder's line>)"; without the
// parenthesis when the holder has recorded nothing yet.
std::string HeldFolderMessage(const std::filesystem::path& folder, const std::string& holder);

// Of the platform: this process's id and the host's name.
long CurrentProcessId();
std::string HostName();

}  // namespace platform
