#pragma once
// RandomBytes: bytes from the operating system's random source, for names nobody can guess.

#include <cstddef>

namespace platform {

// Fills `buffer` with `size` bytes from the system's random source; throws platform::Failure with
// the reason it could not.
void RandomBytes(unsigned char* buffer, std::size_t size);

}  // namespace platform
