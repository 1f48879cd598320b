#pragma once
// The folder lock file's layout: the holder's line from the start, and the one byte the lock
// covers past it, so that the line stays readable where locks are mandatory (Windows) and can be
// rewritten as the run moves on. Where a lock keeps readers off the bytes it covers (Windows), the
// file reaches to the locked byte and holds it, NUL bytes between the line and it: a reader tells
// a held lock by running into that byte. Elsewhere the lock is tested directly and the file holds
// the line alone.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::int64_t kFolderLockByte = 1024;

std::filesystem::path FolderLockFile(const std::filesystem::path& folder);

// "process <pid> on host <host> since <dd.mm.yyyy hh:mm:ss>", of this process now.
std::string FolderLockHolderIdentity();

// The lock file's content: `holder`, ": ", `activity`, cut to fit before the locked byte, a line
// end, then, where readers need the locked byte, NUL bytes up to it and with it.
std::string FolderLockRecord(std::string_view holder, std::string_view activity);

// The holder's line out of the lock file's leading bytes.
std::string FolderLockHolderFrom(std::string_view bytes);

// "another dailyfill run holds the folder <folder> (<the holder's line>)"; without the
// parenthesis when the holder has recorded nothing yet.
std::string HeldFolderMessage(const std::filesystem::path& folder, const std::string& holder);

}  // namespace platform
