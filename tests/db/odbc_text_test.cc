// UTF-8 <-> UTF-16 as the ODBC wide API needs it.

#include "db/odbc_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using db::odbc::FromWide;
using db::odbc::ToWide;
using db::odbc::WideText;

// ToWide returns the UTF-16 units plus one zero terminator, while FromWide takes a pointer and
// length without one, so each case checks both directions against the same pair.
TEST(OdbcTextTest, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    WideText utf16;  // without terminator
  };
  const std::vector<Case> cases{
      {"", {}},
      {"Inf", {'I', 'n', 'f'}},
      {"Да/Нет", {0x414, 0x430, '/', 0x41D, 0x435, 0x442}},
      {"№ €", {0x2116, ' ', 0x20AC}},
      {"\xF0\x9F\x93\x9E", {0xD83D, 0xDCDE}},  // U+1F4DE, outside the BMP: a surrogate pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    WideText wide = ToWide(c.utf8);
    // Even empty input yields the terminator, so back() and pop_back() are defined.
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide.back(), 0);
    wide.pop_back();
    EXPECT_EQ(wide, c.utf16);
    EXPECT_EQ(FromWide(c.utf16.data(), c.utf16.size()), c.utf8);
  }
}

TEST(OdbcTextTest, RefusesMalformedUtf8) {
  // Each must throw std::runtime_error rather than convert.
  for (const std::string bad : {"\xFF", "a\xD0", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    EXPECT_THROW(ToWide(bad), std::runtime_error) << testing::PrintToString(bad);
  }
}

TEST(OdbcTextTest, ReplacesLoneSurrogates) {
  // A surrogate without its partner is not refused: each becomes the same three-byte sequence in
  // place.
  const WideText lone{'a', 0xD800, 'b', 0xDC00};
  EXPECT_EQ(FromWide(lone.data(), lone.size()), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
