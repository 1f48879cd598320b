#include "platform/visible_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(VisibleText, ShowsEveryByteATerminalWouldHide) {
  const struct {
    const char* name;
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

}  // namespace
}  // namespace platform
