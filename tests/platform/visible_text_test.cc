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

}  // namespace
}  // namespace platform
