#include "platform/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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

int Sync(int descriptor) { return ::fsync(descriptor); }

long ProcessId() { return static_cast<long>(::getpid()); }

std::string Replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  return error ? error.message() : std::string();
}

}  // namespace platform::file_calls
