/*
 * Makes outside text fit for a terminal. VisibleText quotes text and escapes every byte a terminal
 * would hide, and EscapedText keeps valid UTF-8 but escapes control and invalid bytes.
 * DisplayWidth and Padded line such text up in columns. Utf8SequenceLength is the one strict UTF-8
 * check that EscapedText and DisplayWidth both step with, and a bad byte is passed over alone,
 * never stopping either.
 */
#include "platform/visible_text.h"

#include <algorithm>

#include <fmt/format.h>

namespace platform {

std::string VisibleText(std::string_view text) {
  std::string shown = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // This goes byte by byte, not by character, so a UTF-8 letter shows as its bytes: "é" becomes
    // \xC3\xA9, and the blank itself is escaped.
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

std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4                  ? 4
                                                                             : 0;
  if (length == 0 || length > text.size()) return 0;
  // The second byte's range rules out the longer forms of shorter sequences, the surrogates
  // (U+D800 to U+DFFF) and code points above U+10FFFF, as every strict decoder does.
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  // E0 80 80 is refused because its second byte is under 0xA0, and ED A0 80, a surrogate, fails on
  // the 0x9F bound.
  if (length > 1 && (byte(1) < low || byte(1) > high)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string EscapedText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    const auto first = static_cast<unsigned char>(text[0]);
    // The C1 controls, U+0080 to U+009F, are exactly the two-byte sequences C2 80 to C2 9F.
    const bool control = first < 0x20 || first == 0x7F ||
                         (length == 2 && first == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0);
    if (length == 0 || control) {
      // An invalid byte is escaped alone and the scan resumes at the next byte, so a stray lead
      // byte does not swallow valid text after it.
      const std::size_t count = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < count; ++i) shown += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
      text.remove_prefix(count);
    } else {
      shown.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return shown;
}

namespace {

// The code point of the valid UTF-8 sequence of `length` bytes at the start of `text`.
char32_t CodePoint(std::string_view text, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
  if (length == 1) return byte(0);
  // The lead byte keeps its 7 - length low bits: E4 B8 AD gives 0x04, then 0x138, then 0x4E2D, a
  // wide character.
  char32_t code = byte(0) & (0xFFu >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
  return code;
}

// Whether a terminal gives `code` two columns: the ranges fmt takes as wide.
bool IsWide(char32_t code) {
  return code >= 0x1100 &&
         (code <= 0x115F || code == 0x2329 || code == 0x232A || (code >= 0x2E80 && code <= 0xA4CF && code != 0x303F) ||
          (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
          (code >= 0xFE10 && code <= 0xFE19) || (code >= 0xFE30 && code <= 0xFE6F) ||
          (code >= 0xFF00 && code <= 0xFF60) || (code >= 0xFFE0 && code <= 0xFFE6) ||
          (code >= 0x20000 && code <= 0x2FFFD) || (code >= 0x30000 && code <= 0x3FFFD) ||
          (code >= 0x1F300 && code <= 0x1F64F) || (code >= 0x1F900 && code <= 0x1F9FF));
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    // An invalid byte is stepped over alone and counted as one column.
    const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(text), 1);
    width += length > 1 && IsWide(CodePoint(text, length)) ? 2 : 1;
    text.remove_prefix(length);
  }
  return width;
}

std::string Padded(std::string_view text, std::size_t width) {
  const std::size_t used = DisplayWidth(text);
  // Text as wide as `width` or wider gets no blanks and is not cut. For example, "中a" takes 3
  // columns, so padding it to 4 adds one blank.
  return std::string(text) + std::string(used < width ? width - used : 0, ' ');
}

}  // namespace platform
