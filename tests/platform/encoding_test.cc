#include "platform/encoding.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/visible_text.h"

namespace platform {
namespace {

TEST(Utf8ToWindows1251, ConvertsTextOrGivesNothingForWhatTheCodePageCannotHold) {
  struct Case {
    std::string utf8;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Телефон", "\xD2\xE5\xEB\xE5\xF4\xEE\xED"},
      {"Ёё№", "\xA8\xB8\xB9"},
      {"Call Я 1", "Call \xDF 1"},
      {"+7 (495) 123-45-67", "+7 (495) 123-45-67"},
      {"", ""},
      {"Звонок 日本", std::nullopt},         // a character the code page lacks
      {"☎ 79160000004", std::nullopt},      // a symbol, at the start
      {"7916 \xF0\x9F\x98\x80", std::nullopt},  // an emoji, beyond the 16-bit range
      {"Bäcker", std::nullopt},             // no look-alike "a" in its place
      {"Звонок \xFF", std::nullopt},        // not UTF-8
      {"Звонок \xD0", std::nullopt},        // UTF-8 cut short
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWindows1251(c.utf8), c.expected) << VisibleText(c.utf8);
}

}  // namespace
}  // namespace platform
