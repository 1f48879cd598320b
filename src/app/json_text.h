#pragma once
// Text from outside the program as JSON strings, always valid JSON whatever bytes it holds.

#include <string>
#include <string_view>

namespace app {

// `text` as a JSON string: quotes, backslashes and control characters escaped, and every byte
// that is not part of valid UTF-8 (platform::Utf8SequenceLength) as U+FFFD.
std::string JsonString(std::string_view text);

// The same, or null for an empty text.
std::string JsonStringOrNull(std::string_view text);

}  // namespace app
