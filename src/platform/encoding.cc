#include "platform/encoding.h"

#include <algorithm>

namespace platform {

std::optional<std::string> Utf8ToWindows1251(std::string_view utf8) {
  // Phone numbers and most names are ASCII, which both encodings spell alike.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(utf8);
  }
  return ConvertToWindows1251(utf8);
}

}  // namespace platform
