#include "platform/system_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/failure.h"

namespace platform {
namespace {

constexpr mode_t kReadableByAll = 0644;

[[noreturn]] void Fail(int error) { throw Failure(std::string(std::strerror(error))); }

int FlagsOf(FileOpening opening) {
  switch (opening) {
    case FileOpening::kReading:
      return O_RDONLY | O_NONBLOCK | O_NOCTTY;
    case FileOpening::kAppending:
      return O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY;
    case FileOpening::kAppendingCreating:
      return O_WRONLY | O_APPEND | O_CREAT;
    case FileOpening::kLock:
      return O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK;
    case FileOpening::kLockReading:
    case FileOpening::kExamining:
      return O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    case FileOpening::kNewPrivate:
      return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    // O_NONBLOCK: opening a FIFO returns at once (for writing with ENXIO when nobody reads it)
    // where it would otherwise wait for the other end; a regular file is unaffected by it.
    case FileOpening::kReadingNamed:
      return O_RDONLY | O_NONBLOCK | O_NOCTTY;
    case FileOpening::kAppendingNamed:
      // A log named in the settings is written itself, never through a link put in its place.
      return O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  }
  return O_RDONLY;
}

// An open-file-description lock: it belongs to the open file, not to the process as a POSIX
// record lock does, so two opens in one process exclude each other as two processes do, and it
// can be tested (F_OFD_GETLK) without being taken.
int LockCall(int descriptor, int command, short type, std::int64_t offset, short* found = nullptr) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = 1;
  int result;
  do {
    result = ::fcntl(descriptor, command, &range);
  } while (result != 0 && errno == EINTR);
  if (found != nullptr) *found = range.l_type;
  return result;
}

int Descriptor(std::intptr_t native) { return static_cast<int>(native); }

}  // namespace

const bool kLocksBlockReaders = false;

std::optional<SystemFile> SystemFile::Open(const std::filesystem::path& path, FileOpening opening) {
  // Only this account can open a new temporary file until it is complete; GiveAccessAndSync()
  // gives it its final mode.
  const mode_t mode = opening == FileOpening::kNewPrivate ? 0600 : kReadableByAll;
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), FlagsOf(opening) | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor >= 0) return SystemFile(descriptor);
  const int error = errno;
  const bool existing = opening != FileOpening::kAppendingCreating && opening != FileOpening::kLock &&
                        opening != FileOpening::kNewPrivate && opening != FileOpening::kAppendingNamed;
  if ((existing && error == ENOENT) || (opening == FileOpening::kNewPrivate && error == EEXIST)) return std::nullopt;
  if (error == ELOOP && (FlagsOf(opening) & O_NOFOLLOW) != 0) throw Failure(std::string("it is a symbolic link"));
  Fail(error);
}

SystemFile::SystemFile(std::intptr_t native) : native_(native) {}

SystemFile::SystemFile(SystemFile&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  if (this != &other) {
    if (native_ >= 0) ::close(Descriptor(native_));
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

SystemFile::~SystemFile() {
  if (native_ >= 0) ::close(Descriptor(native_));
}

std::size_t SystemFile::Read(char* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = ::read(Descriptor(native_), buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) Fail(errno);
  return static_cast<std::size_t>(count);
}

void SystemFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(Descriptor(native_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string SystemFile::ReadAt(std::int64_t offset, std::size_t size) noexcept {
  std::string bytes(size, '\0');
  const ssize_t count = ::pread(Descriptor(native_), bytes.data(), size, static_cast<off_t>(offset));
  bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return bytes;
}

void SystemFile::WriteAt(std::int64_t offset, std::string_view bytes) noexcept {
  [[maybe_unused]] const ssize_t written =
      ::pwrite(Descriptor(native_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
}

void SystemFile::TruncateTo(std::int64_t size) noexcept {
  [[maybe_unused]] const int truncated = ::ftruncate(Descriptor(native_), static_cast<off_t>(size));
}

FileKind SystemFile::Kind() {
  struct stat status {};
  if (::fstat(Descriptor(native_), &status) != 0) Fail(errno);
  using std::filesystem::file_type;
  const file_type type = S_ISREG(status.st_mode)    ? file_type::regular
                         : S_ISDIR(status.st_mode)  ? file_type::directory
                         : S_ISFIFO(status.st_mode) ? file_type::fifo
                         : S_ISCHR(status.st_mode)  ? file_type::character
                         : S_ISBLK(status.st_mode)  ? file_type::block
                         : S_ISSOCK(status.st_mode) ? file_type::socket
                         : S_ISLNK(status.st_mode)  ? file_type::symlink
                                                    : file_type::unknown;
  return {.regular = S_ISREG(status.st_mode),
          .type = type,
          .links = static_cast<long>(status.st_nlink),
          .owned_by_this_account = status.st_uid == ::geteuid()};
}

bool SystemFile::TryLockByte(std::int64_t offset) {
  // A write lock needs a file open for writing; one open for reading takes a read lock, which a
  // holder's write lock refuses just the same.
  const int access = ::fcntl(Descriptor(native_), F_GETFL) & O_ACCMODE;
  const short type = access == O_RDONLY ? F_RDLCK : F_WRLCK;
  if (LockCall(Descriptor(native_), F_OFD_SETLK, type, offset) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  Fail(errno);
}

bool SystemFile::ByteLockedByAnother(std::int64_t offset) {
  short found = F_UNLCK;
  if (LockCall(Descriptor(native_), F_OFD_GETLK, F_WRLCK, offset, &found) != 0) Fail(errno);
  return found != F_UNLCK;
}

void SystemFile::UnlockByte(std::int64_t offset) noexcept { LockCall(Descriptor(native_), F_OFD_SETLK, F_UNLCK, offset); }

bool SystemFile::NamedBy(const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(Descriptor(native_), &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool SystemFile::RemoveIfNamed(const std::filesystem::path& path) noexcept {
  return NamedBy(path) && ::unlink(path.c_str()) == 0;
}

void SystemFile::GiveAccessAndSync(const std::filesystem::path& target, TargetAccess access) {
  const int descriptor = Descriptor(native_);
  mode_t mode = kReadableByAll;
  struct stat replaced {};
  if (access == TargetAccess::kKeepTargets && ::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    // The group first: changing it clears the set-id bits that the mode then restores. Only an
    // owner who belongs to the group (or root) may set it; otherwise the file keeps this account's.
    if (::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid) != 0 && errno != EPERM) Fail(errno);
    mode = replaced.st_mode & 07777;
  }
  if (::fchmod(descriptor, mode) != 0) Fail(errno);
  if (::fsync(descriptor) != 0) Fail(errno);
}

namespace {

// Renames `name` to `target` unless a file is there: RENAME_NOREPLACE where the file system takes
// it, else a second link made (which fails on a name taken) and the first removed.
void RenameUnlessTaken(const std::filesystem::path& name, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) throw TargetTaken(target);
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) Fail(errno);
  if (::link(name.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) throw TargetTaken(target);
    Fail(errno);
  }
  if (::unlink(name.c_str()) != 0) Fail(errno);
}

}  // namespace

std::string SystemFile::ReplaceAndClose(const std::filesystem::path& name, const std::filesystem::path& target,
                                        TargetAccess, Replacing replacing) {
  if (replacing == Replacing::kNeverAnother) {
    RenameUnlessTaken(name, target);
  } else if (::rename(name.c_str(), target.c_str()) != 0) {
    Fail(errno);
  }
  ::close(Descriptor(std::exchange(native_, -1)));
  // The new name is the folder's content: only the folder's sync puts it on disk.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  int descriptor;
  do {
    descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  // A folder this account may write to but not read (a drop folder) cannot be opened to be synced.
  if (descriptor < 0) return std::strerror(errno);
  const int synced = ::fsync(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (synced == 0) return "";
  // Kinds of file system that take no sync of a folder say so with these; anything else is a
  // failure to write.
  if (error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == EROFS || error == EBADF ||
      error == EACCES || error == EPERM) {
    return std::strerror(error);
  }
  Fail(error);
}

void SystemFile::Close() {
  if (::close(Descriptor(std::exchange(native_, -1))) != 0) Fail(errno);
}

void CheckReplaceable(const std::filesystem::path& target) {
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) != 0) {
    if (errno == ENOENT) return;
    Fail(errno);
  }
  if (S_ISDIR(existing.st_mode)) Fail(EISDIR);
  if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    throw Failure(std::string(S_ISFIFO(existing.st_mode) ? "it is a FIFO" : "it is a device or a socket") +
                  ", not a regular file");
  }
  // In a folder with the sticky bit (a shared drop folder), only the file's owner, the folder's
  // owner or root may replace a file.
  struct stat folder {};
  const uid_t me = ::geteuid();
  if (::stat(target.parent_path().c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && me != 0 &&
      existing.st_uid != me && folder.st_uid != me) {
    Fail(EPERM);
  }
}

bool IsDeviceName(const std::filesystem::path&) { return false; }

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

const bool kNamesIgnoreCase = false;

std::FILE* OpenStreamForReading(const std::filesystem::path& path) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  std::FILE* stream = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) ? ::fdopen(descriptor, "rb") : nullptr;
  if (stream != nullptr) return stream;
  const int error = errno;
  ::close(descriptor);
  if (!S_ISREG(status.st_mode)) throw Failure(std::string("it is not a regular file"));
  errno = error;
  return nullptr;
}

}  // namespace platform
