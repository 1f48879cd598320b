#include "platform/visible_text.h"

#include <fmt/format.h>

namespace platform {

std::string VisibleText(std::string_view text) {
  std::string shown = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) {
      shown += fmt::format("\\x{:02X}", byte);
    } else if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else {
      shown += c;
    }
  }
  shown += '"';
  return shown;
}

}  // namespace platform
