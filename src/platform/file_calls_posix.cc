/*
 * Maps the file calls onto POSIX, retrying open, read and write when a signal interrupts them
 * (EINTR), so callers see only real failures. O_CLOEXEC keeps descriptors out of child processes,
 * and a newly created file gets mode 0644.
 */
#include "platform/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::file_calls {

int Open(const std::filesystem::path& path, int flags) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

long Read(int descriptor, char* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = ::read(descriptor, buffer, size);
  } while (count < 0 && errno == EINTR);
  return static_cast<long>(count);
}

long Write(int descriptor, const char* bytes, std::size_t size) {
  ssize_t count;
  do {
    count = ::write(descriptor, bytes, size);
  } while (count < 0 && errno == EINTR);
  return static_cast<long>(count);
}

int Close(int descriptor) { return ::close(descriptor); }

}  // namespace platform::file_calls
