// rand_s draws from the system's random source (RtlGenRandom), not from rand()'s seed, and is
// part of msvcrt: no other DLL is needed.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/random_bytes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/failure.h"

namespace platform {

void RandomBytes(unsigned char* buffer, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) throw Failure(std::string("the system's random source failed"));
    const std::size_t count = std::min(sizeof value, size - done);
    std::memcpy(buffer + done, &value, count);
    done += count;
  }
}

}  // namespace platform
