/*
 * Fills a buffer from getrandom, looping since one call may give fewer bytes than asked.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/failure.h"

namespace platform {

void RandomBytes(unsigned char* buffer, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t count = ::getrandom(buffer + done, size - done, 0);
    if (count < 0) {
      // An interrupted call is retried; any other error throws its text.
      if (errno == EINTR) continue;
      throw Failure(std::string(std::strerror(errno)));
    }
    done += static_cast<std::size_t>(count);
  }
}

}  // namespace platform
