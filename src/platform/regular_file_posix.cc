/*
 * Opens a file by name for reading or appending and returns its descriptor only if the opened file
 * is a regular file. On POSIX no name counts as a device name. The open never waits on a FIFO. A
 * file that is missing when reading returns -1. Every other failure throws Failure naming the
 * file, giving either the kind of file found there or the system's error text.
 */
#include "platform/regular_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"

namespace platform {

bool IsDeviceName(const std::filesystem::path&) { return false; }

int OpenRegularFile(const std::filesystem::path& path, RegularFileUse use) {
  // O_NONBLOCK: opening a FIFO returns at once (for writing with ENXIO when nobody reads it) where
  // it would otherwise wait for the other end; a regular file is unaffected by it.
  const int flags = (use == RegularFileUse::kRead ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT) | O_NONBLOCK | O_NOCTTY;
  const int descriptor = file_calls::Open(path, flags);
  if (descriptor < 0) {
    const int error = errno;
    // With O_CREAT set for appending, ENOENT can only mean a missing folder, so it throws like any
    // other error.
    if (error == ENOENT && use == RegularFileUse::kRead) return -1;
    std::error_code ignored;
    // When the name holds a FIFO or a folder, that kind is the reason reported, not the errno of
    // the failed open.
    const auto type = std::filesystem::status(path, ignored).type();
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) {
      throw Failure({.file = PathText(path), .cause = NotRegularText(type)});
    }
    throw Failure({.file = PathText(path), .action = "cannot open", .cause = std::strerror(error)});
  }
  struct stat status {};
  // The kind is checked on the descriptor, so it describes what was opened, even if the name now
  // leads elsewhere.
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    file_calls::Close(descriptor);
    throw Failure({.file = PathText(path), .action = "cannot open", .cause = std::strerror(error)});
  }
  if (!S_ISREG(status.st_mode)) {
    file_calls::Close(descriptor);
    using std::filesystem::file_type;
    // Maps the mode to std::filesystem's kinds, so NotRegularText words this failure as it words a
    // failed open.
    const file_type type = S_ISFIFO(status.st_mode)   ? file_type::fifo
                           : S_ISCHR(status.st_mode)  ? file_type::character
                           : S_ISBLK(status.st_mode)  ? file_type::block
                           : S_ISDIR(status.st_mode)  ? file_type::directory
                           : S_ISSOCK(status.st_mode) ? file_type::socket
                                                      : file_type::unknown;
    throw Failure({.file = PathText(path), .cause = NotRegularText(type)});
  }
  return descriptor;
}

}  // namespace platform
