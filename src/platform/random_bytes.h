#pragma once
// RandomBytes: bytes from the operating system's random source, for names nobody can guess.

#include <cstddef>
#include <string>

namespace platform {

// Fills `buffer` with `size` bytes from the system's random source; "" or the reason it failed.
std::string RandomBytes(unsigned char* buffer, std::size_t size);

}  // namespace platform
