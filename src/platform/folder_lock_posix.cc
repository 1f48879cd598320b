#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"

namespace platform {

FolderLock::FolderLock(const std::filesystem::path& folder) {
  const std::filesystem::path lock_file = folder / "dailyfill.lock";
  descriptor_ = file_calls::Open(lock_file, O_RDWR | O_CREAT);
  if (descriptor_ < 0) {
    throw Failure({.file = PathText(lock_file), .action = "cannot open", .cause = std::strerror(errno)});
  }
  int result;
  do {
    result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    file_calls::Close(descriptor_);
    descriptor_ = -1;
    if (error == EWOULDBLOCK) throw Failure("another dailyfill run holds the folder " + PathText(folder));
    throw Failure({.file = PathText(lock_file), .action = "cannot lock", .cause = std::strerror(error)});
  }
}

FolderLock::~FolderLock() {
  if (descriptor_ < 0) return;
  ::flock(descriptor_, LOCK_UN);
  file_calls::Close(descriptor_);
}

}  // namespace platform
