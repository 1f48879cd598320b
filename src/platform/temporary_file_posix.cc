#include "platform/temporary_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr mode_t kReadableByAll = 0644;

std::string Reason(int error) { return std::strerror(error); }

// flock without waiting: 0, or -1 with errno EWOULDBLOCK when another holder has it.
int LockNow(int descriptor) {
  int result;
  do {
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Whether `name` still names the file open on `descriptor`.
bool StillNamed(int descriptor, const std::filesystem::path& name) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(descriptor, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

struct TemporaryFile::Handle {
  int descriptor = -1;
};

TemporaryFile::TemporaryFile() : handle_(std::make_unique<Handle>()) {}

TemporaryFile::~TemporaryFile() {
  if (handle_->descriptor < 0) return;
  // Removed while still locked, so no cleanup can take a file that is about to go anyway.
  if (!replaced_) ::unlink(name_.c_str());
  ::close(handle_->descriptor);
}

std::string TemporaryFile::CreateNamed(const std::filesystem::path& target, const std::filesystem::path& name,
                                       TargetAccess access) {
  if (handle_->descriptor >= 0) return "a temporary file is already open";
  // Only this account can open it until it is complete; Flush() gives it its final mode.
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return Reason(errno);

  // Another run's cleanup may lock and remove the new file before this lock is taken: then the
  // name no longer leads to it, and the caller tries another.
  if (LockNow(descriptor) != 0 || !StillNamed(descriptor, name)) {
    ::close(descriptor);
    return "taken by another run's cleanup";
  }
  handle_->descriptor = descriptor;
  target_ = target;
  name_ = name;
  access_ = access;
  replaced_ = false;
  return {};
}

std::string TemporaryFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(handle_->descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Reason(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string TemporaryFile::Flush() {
  mode_t mode = kReadableByAll;
  struct stat replaced {};
  if (access_ == TargetAccess::kKeepTargets && ::stat(target_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    // The group first: changing it clears the set-id bits that the mode then restores. Only an
    // owner who belongs to the group (or root) may set it; otherwise the file keeps this account's.
    if (::fchown(handle_->descriptor, static_cast<uid_t>(-1), replaced.st_gid) != 0 && errno != EPERM) {
      return Reason(errno);
    }
    mode = replaced.st_mode & 07777;
  }
  if (::fchmod(handle_->descriptor, mode) != 0) return Reason(errno);
  if (::fsync(handle_->descriptor) != 0) return Reason(errno);
  return {};
}

std::string TemporaryFile::CheckReplaceable() const {
  struct stat existing {};
  if (::lstat(target_.c_str(), &existing) != 0) return errno == ENOENT ? std::string() : Reason(errno);
  if (S_ISDIR(existing.st_mode)) return Reason(EISDIR);
  // In a folder with the sticky bit (a shared drop folder), only the file's owner, the folder's
  // owner or root may replace a file.
  struct stat folder {};
  const uid_t me = ::geteuid();
  if (::stat(target_.parent_path().c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && me != 0 &&
      existing.st_uid != me && folder.st_uid != me) {
    return Reason(EPERM);
  }
  return {};
}

std::string TemporaryFile::ReplaceTarget() {
  if (::rename(name_.c_str(), target_.c_str()) != 0) return Reason(errno);
  replaced_ = true;
  ::close(handle_->descriptor);
  handle_->descriptor = -1;
  return {};
}

bool RemoveIfAbandoned(const std::filesystem::path& file) {
  // Opened for reading only, without following a link or waiting on a pipe.
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat opened {};
  const bool removed = ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && LockNow(descriptor) == 0 &&
                       StillNamed(descriptor, file) && ::unlink(file.c_str()) == 0;
  ::close(descriptor);
  return removed;
}

}  // namespace platform
