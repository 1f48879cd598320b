#include "platform/folder_lock.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/wide_text_windows.h"

namespace platform {
namespace {

// The whole file, as far as a lock can reach.
constexpr DWORD kWholeFile = MAXDWORD;

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder) {
  const std::filesystem::path lock_file = folder / "dailyfill.lock";
  descriptor_ = file_calls::Open(lock_file, O_RDWR | O_CREAT);
  if (descriptor_ < 0) {
    throw Failure({.file = PathText(lock_file), .action = "cannot open", .cause = std::strerror(errno)});
  }
  // The system releases the lock when the process ends, however it ends.
  OVERLAPPED from_start{};
  if (!LockFileEx(HandleOf(descriptor_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kWholeFile,
                  kWholeFile, &from_start)) {
    const DWORD error = GetLastError();
    file_calls::Close(descriptor_);
    descriptor_ = -1;
    if (error == ERROR_LOCK_VIOLATION) {
      throw Failure("another dailyfill run holds the folder " + PathText(folder));
    }
    throw Failure({.file = PathText(lock_file), .action = "cannot lock", .cause = SystemErrorText(error)});
  }
}

FolderLock::~FolderLock() {
  if (descriptor_ < 0) return;
  OVERLAPPED from_start{};
  UnlockFileEx(HandleOf(descriptor_), 0, kWholeFile, kWholeFile, &from_start);
  file_calls::Close(descriptor_);
}

}  // namespace platform
