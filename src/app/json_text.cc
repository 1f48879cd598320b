/*
 * JsonString walks the text one UTF-8 sequence at a time, escaping the JSON specials and replacing
 * invalid bytes. JsonStringOrNull turns an empty text into null.
 */
#include "app/json_text.h"

#include <fmt/format.h>

#include "platform/visible_text.h"

namespace app {

std::string JsonString(std::string_view text) {
  std::string result = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t length = platform::Utf8SequenceLength(text.substr(at));
    // Quotes, backslashes and control bytes are checked on the first byte before the sequence
    // length is used, and each advances by one at the end of the loop.
    if (c == '"' || c == '\\') {
      result += '\\';
      result += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      result += fmt::format("\\u{:04x}", c);
    } else if (length == 0) {
      result += "\\ufffd";
      at += 1;
      continue;
    } else {
      result.append(text.substr(at, length));
      at += length;
      continue;
    }
    ++at;
  }
  return result + "\"";
}

std::string JsonStringOrNull(std::string_view text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace app
