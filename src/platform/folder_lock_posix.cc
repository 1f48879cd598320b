#include "platform/folder_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/folder_lock_record.h"
#include "platform/path_text.h"

namespace platform {
namespace {

// An open-file-description lock: it belongs to the open file, not to the process as a POSIX
// record lock does, so two opens in one process exclude each other as two processes do, and it
// can be tested (F_OFD_GETLK) without being taken.
struct flock LockByte(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kFolderLockByte;
  range.l_len = 1;
  return range;
}

int LockCall(int descriptor, int command, struct flock& range) {
  int result;
  do {
    result = ::fcntl(descriptor, command, &range);
  } while (result != 0 && errno == EINTR);
  return result;
}

// The holder's line, or "" when the file cannot be read.
std::string ReadHolder(int descriptor) {
  char bytes[kFolderLockByte];
  const ssize_t count = ::pread(descriptor, bytes, sizeof bytes, 0);
  return count > 0 ? FolderLockHolderFrom(std::string_view(bytes, static_cast<std::size_t>(count))) : "";
}

}  // namespace

long CurrentProcessId() { return static_cast<long>(::getpid()); }

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "(unknown)";
  return name;
}

FolderLock::FolderLock(const std::filesystem::path& folder, std::string_view activity)
    : file_(FolderLockFile(folder)) {
  descriptor_ = file_calls::Open(file_, O_RDWR | O_CREAT);
  if (descriptor_ < 0) {
    throw Failure({.file = PathText(file_), .action = "cannot open", .cause = std::strerror(errno)});
  }
  struct flock range = LockByte(F_WRLCK);
  if (LockCall(descriptor_, F_OFD_SETLK, range) != 0) {
    const int error = errno;
    const std::string holder = ReadHolder(descriptor_);
    file_calls::Close(descriptor_);
    descriptor_ = -1;
    if (error == EAGAIN || error == EACCES) throw Failure(HeldFolderMessage(folder, holder));
    throw Failure({.file = PathText(file_), .action = "cannot lock", .cause = std::strerror(error)});
  }
  holder_ = FolderLockHolderIdentity();
  SetActivity(activity);
}

void FolderLock::SetActivity(std::string_view activity) {
  const std::string record = FolderLockRecord(holder_, activity);
  // The line is only for people to read: a full disk must not fail the run over it.
  [[maybe_unused]] const ssize_t written = ::pwrite(descriptor_, record.data(), record.size(), 0);
}

FolderLock::~FolderLock() {
  if (descriptor_ < 0) return;
  // The line of a finished run would mislead; a killed run's stays, but its lock is gone.
  [[maybe_unused]] const int emptied = ::ftruncate(descriptor_, 0);
  struct flock range = LockByte(F_UNLCK);
  LockCall(descriptor_, F_OFD_SETLK, range);
  file_calls::Close(descriptor_);
}

std::optional<std::string> ReadFolderLockHolder(const std::filesystem::path& folder) {
  const std::filesystem::path file = FolderLockFile(folder);
  const int descriptor = file_calls::Open(file, O_RDONLY);
  if (descriptor < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Failure({.file = PathText(file), .action = "cannot open", .cause = std::strerror(errno)});
  }
  struct flock range = LockByte(F_WRLCK);
  if (LockCall(descriptor, F_OFD_GETLK, range) != 0) {
    const int error = errno;
    file_calls::Close(descriptor);
    throw Failure({.file = PathText(file), .action = "cannot test the lock of", .cause = std::strerror(error)});
  }
  std::optional<std::string> holder;
  if (range.l_type != F_UNLCK) holder = ReadHolder(descriptor);
  file_calls::Close(descriptor);
  return holder;
}

}  // namespace platform
