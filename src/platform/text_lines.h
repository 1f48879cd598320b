#pragma once
// Reading a text a line at a time, as the program's own files and texts are read: lines end in LF
// or CR LF, and the last one may have no line end; a UTF-8 byte-order mark before the first line,
// which an editor on Windows may add, is no part of it.

#include <string_view>

namespace platform {

// `text` without the UTF-8 byte-order mark it may start with.
inline std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// The first line of `text` without its line end; `text` is left after it.
inline std::string_view TakeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace platform
