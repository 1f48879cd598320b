#include "platform/encoding.h"

#include <string>

#include <gtest/gtest.h>

#include "support/caught_failure.h"

namespace platform {
namespace {

TEST(Utf8ToWindows1251, ConvertsText) {
  struct Case {
    std::string utf8;
    std::string expected;
  };
  const Case cases[] = {
      {"Телефон", "\xD2\xE5\xEB\xE5\xF4\xEE\xED"},
      {"Ёё№", "\xA8\xB8\xB9"},
      {"Call Я 1", "Call \xDF 1"},
      {"+7 (495) 123-45-67", "+7 (495) 123-45-67"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWindows1251(c.utf8), c.expected) << c.utf8;
}

TEST(Utf8ToWindows1251, FailsNamingTheText) {
  for (const std::string utf8 : {"Звонок 日本", "Звонок \xFF", "Звонок \xD0"}) {
    const std::string error = test_support::FailureText([&] { Utf8ToWindows1251(utf8); });
    EXPECT_NE(error.find(utf8), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace platform
