/*
 * Checks three text helpers against tables of input and expected output, naming the failing row.
 * VisibleText quotes the whole text and writes every byte outside printable ASCII, blanks
 * included, as \xHH in capitals, with quote and backslash escaped. EscapedText leaves text
 * unquoted, keeps valid UTF-8 and backslashes, and writes only controls and bytes outside UTF-8 as
 * \xHH. Utf8SequenceLength gives the byte length of the first sequence, or 0.
 */
#include "platform/visible_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(VisibleText, ShowsEveryByteATerminalWouldHide) {
  const struct {
    const char* name;
    // A string_view, so the cases built with an explicit length keep their embedded NUL, which a
    // plain literal would end at.
    std::string_view text;
    const char* shown;
  } cases[] = {
      {"plain digits", "79161234567", R"("79161234567")"},
      {"empty", "", R"("")"},
      {"byte-order mark", "\xEF\xBB\xBF" "1", R"("\xEF\xBB\xBF1")"},
      {"blank and tab", "1 \t", R"("1\x20\x09")"},
      {"line breaks", "79\r\n16", R"("79\x0D\x0A16")"},
      {"NUL and DEL", std::string_view("1\0\x7f", 3), R"("1\x00\x7F")"},
      {"Cyrillic stays bytes", "\xD0\x94", R"("\xD0\x94")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VisibleText(c.text), c.shown) << c.name;
  }
}

// Escaping goes by decoded code point: \xC2\x9B (U+009B, a control) is escaped, while \xC2\xA0
// (U+00A0) passes untouched.
TEST(EscapedText, KeepsTextAndShowsWhatATerminalWouldObey) {
  const struct {
    const char* name;
    std::string_view text;
    const char* shown;
  } cases[] = {
      {"a host name", "alpha.example", "alpha.example"},
      {"an escape sequence", "evil\x1b[2Jhost", R"(evil\x1B[2Jhost)"},
      {"line breaks and a tab", "a\r\nb\tc", R"(a\x0D\x0Ab\x09c)"},
      {"NUL and DEL", std::string_view("a\0b\x7f", 4), R"(a\x00b\x7F)"},
      {"a C1 control in UTF-8", "a\xC2\x9B" "2J", R"(a\xC2\x9B2J)"},
      {"Cyrillic and a no-break space stay", "\xD0\x94\xC2\xA0x", "\xD0\x94\xC2\xA0x"},
      {"a byte that is not UTF-8", "a\xFF" "b", R"(a\xFFb)"},
      {"a cut sequence at the end", "a\xD0", R"(a\xD0)"},
      {"a Windows path keeps its backslashes", "C:\\Users\\job", "C:\\Users\\job"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapedText(c.text), c.shown) << c.name;
  }
}

// One checker decides what is UTF-8 for every output of outside text: it must refuse what a strict
// decoder (a JSON reader, a terminal) refuses.
TEST(Utf8SequenceLength, TakesOnlyShortestFormsOfRealCodePoints) {
  const struct {
    const char* name;
    std::string_view text;
    // Zero stands both for empty input and for any refused sequence, so callers cannot tell the
    // two apart by this value.
    std::size_t length;
  } cases[] = {
      {"ASCII", "a", 1},
      {"Cyrillic", "\xD0\x94", 2},
      {"a three-byte letter", "\xE2\x82\xAC", 3},
      {"a four-byte letter", "\xF0\x9F\x98\x80", 4},
      {"the last code point", "\xF4\x8F\xBF\xBF", 4},
      {"an overlong NUL", "\xC0\x80", 0},
      {"an overlong slash", "\xC1\xAF", 0},
      {"an overlong three-byte form", "\xE0\x80\xAF", 0},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", 0},
      {"a surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"a lone continuation byte", "\x80", 0},
      {"a continuation byte missing", "\xE2\x82x", 0},
      {"cut short", "\xE2\x82", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8SequenceLength(c.text), c.length) << c.name;
  }
}

}  // namespace
}  // namespace platform
