#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::string RandomBytes(unsigned char* buffer, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t count = ::getrandom(buffer + done, size - done, 0);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    done += static_cast<std::size_t>(count);
  }
  return {};
}

}  // namespace platform
