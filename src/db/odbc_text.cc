/*
 * Converts UTF-8 into UTF-16 SQLWCHAR units and back, measures zero-terminated wide buffers, and
 * quotes identifiers. AppendWide is strict and throws a Failure that names the offending byte
 * offset, while ToWide adds the terminator that SQL_NTS needs. FromWide is lenient and replaces an
 * unpaired surrogate with U+FFFD instead of failing.
 */
#include "db/odbc_text.h"

#include <cstdint>
#include <stdexcept>

#include "platform/failure.h"

namespace db::odbc {

void AppendWide(std::string_view utf8, WideText& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    // The lead byte gives the count of continuation bytes and its payload bits: 110xxxxx takes one
    // more, 1110xxxx two, 11110xxx three.
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
      // A continuation byte (10xxxxxx) or a byte from F8 up cannot start a character.
      throw platform::Failure("text is not valid UTF-8 (byte " + std::to_string(i) + ")");
    }
    // Fewer than `extra` bytes remain after the lead: a lone C3 at the end gives 1 <= 1.
    if (size - i <= extra) {
      throw platform::Failure("text is not valid UTF-8 (cut sequence at byte " + std::to_string(i) + ")");
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = bytes[i + k];
      if ((next & 0xC0) != 0x80) {
        throw platform::Failure("text is not valid UTF-8 (byte " + std::to_string(i + k) + ")");
      }
      // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      throw platform::Failure("text is not valid UTF-8 (byte " + std::to_string(i) + ")");
    }
    // Above the BMP a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, giving D83D then
    // DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<SQLWCHAR>(0xD800 + (code >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(code));
    }
    i += extra + 1;
  }
}

WideText ToWide(std::string_view utf8) {
  WideText result;
  // Never more units than bytes, since four bytes become two units and shorter forms become one,
  // plus one for the terminator.
  result.reserve(utf8.size() + 1);
  AppendWide(utf8, result);
  result.push_back(0);
  return result;
}

std::string FromWide(const SQLWCHAR* text, std::size_t length) {
  std::string result;
  result.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t code = text[i];
    // A pair is decoded only when a high surrogate is followed, within `length`, by a low one.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      result += static_cast<char>(code);
    } else if (code < 0x800) {
      result += static_cast<char>(0xC0 | (code >> 6));
      result += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      result += static_cast<char>(0xE0 | (code >> 12));
      result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      result += static_cast<char>(0xF0 | (code >> 18));
      result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return result;
}

std::size_t WideLength(const SQLWCHAR* text, std::size_t capacity) {
  std::size_t length = 0;
  while (length < capacity && text[length] != 0) ++length;
  return length;
}

std::string QuotedName(const std::string& name, const std::string& quote) {
  if (quote.empty()) return name;
  std::string result = quote;
  for (std::size_t at = 0; at < name.size();) {
    // Each occurrence of the quote inside the name is doubled: with quote `"`, a"b becomes "a""b".
    if (name.compare(at, quote.size(), quote) == 0) {
      result += quote + quote;
      at += quote.size();
    } else {
      result += name[at++];
    }
  }
  return result + quote;
}

}  // namespace db::odbc
