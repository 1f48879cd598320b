#include "platform/folder_lock.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/folder_lock_record.h"
#include "platform/path_text.h"
#include "platform/wide_text_windows.h"

namespace platform {
namespace {

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Windows locks are mandatory: another handle reading the locked byte fails with
// ERROR_LOCK_VIOLATION. That tells a held lock without taking it. (wine does not enforce this,
// so there the read succeeds whether or not the lock is held.)
bool LockedByAnother(HANDLE file) {
  OVERLAPPED position = At(kFolderLockByte);
  char byte = 0;
  DWORD count = 0;
  if (ReadFile(file, &byte, 1, &count, &position)) return false;
  return GetLastError() == ERROR_LOCK_VIOLATION;
}

std::string ReadHolder(HANDLE file) {
  char bytes[kFolderLockByte];
  OVERLAPPED position = At(0);
  DWORD count = 0;
  if (!ReadFile(file, bytes, sizeof bytes, &count, &position)) return "";
  return FolderLockHolderFrom(std::string_view(bytes, count));
}

}  // namespace

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return "(unknown)";
  return Utf8FromWide(std::wstring_view(name, size));
}

FolderLock::FolderLock(const std::filesystem::path& folder, std::string_view activity)
    : file_(FolderLockFile(folder)) {
  descriptor_ = file_calls::Open(file_, O_RDWR | O_CREAT);
  if (descriptor_ < 0) {
    throw Failure({.file = PathText(file_), .action = "cannot open", .cause = std::strerror(errno)});
  }
  // The system releases the lock when the process ends, however it ends.
  OVERLAPPED position = At(kFolderLockByte);
  if (!LockFileEx(HandleOf(descriptor_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &position)) {
    const DWORD error = GetLastError();
    const std::string holder = ReadHolder(HandleOf(descriptor_));
    file_calls::Close(descriptor_);
    descriptor_ = -1;
    if (error == ERROR_LOCK_VIOLATION) throw Failure(HeldFolderMessage(folder, holder));
    throw Failure({.file = PathText(file_), .action = "cannot lock", .cause = SystemErrorText(error)});
  }
  holder_ = FolderLockHolderIdentity();
  SetActivity(activity);
}

void FolderLock::SetActivity(std::string_view activity) {
  const std::string record = FolderLockRecord(holder_, activity);
  // The line is only for people to read: a full disk must not fail the run over it.
  OVERLAPPED position = At(0);
  DWORD count = 0;
  WriteFile(HandleOf(descriptor_), record.data(), static_cast<DWORD>(record.size()), &count, &position);
}

FolderLock::~FolderLock() {
  if (descriptor_ < 0) return;
  // The line of a finished run would mislead; a killed run's stays, but its lock is gone.
  ::_chsize_s(descriptor_, 0);
  OVERLAPPED position = At(kFolderLockByte);
  UnlockFileEx(HandleOf(descriptor_), 0, 1, 0, &position);
  file_calls::Close(descriptor_);
}

std::optional<std::string> ReadFolderLockHolder(const std::filesystem::path& folder) {
  const std::filesystem::path file = FolderLockFile(folder);
  const int descriptor = file_calls::Open(file, O_RDONLY);
  if (descriptor < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Failure({.file = PathText(file), .action = "cannot open", .cause = std::strerror(errno)});
  }
  std::optional<std::string> holder;
  if (LockedByAnother(HandleOf(descriptor))) holder = ReadHolder(HandleOf(descriptor));
  file_calls::Close(descriptor);
  return holder;
}

}  // namespace platform
