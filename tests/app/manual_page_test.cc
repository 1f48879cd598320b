// The manual pages' roff: text that roff would take for requests or escapes is shown as written.
// (tests/deploy renders the whole pages with man-db and holds their options to --help.)

#include "app/manual_page.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(RoffTextTest, KeepsWhatRoffWouldReadAsMarkup) {
  const struct {
    const char* text;
    const char* roff;
  } cases[] = {
      {"plain words", "plain words"},
      {"--config FILE", "\\-\\-config FILE"},
      {"m:\\Virura\\Station\\", "m:\\eVirura\\eStation\\e"},
      {".lock file", "\\&.lock file"},
      {"'quoted", "\\&'quoted"},
      {"first\n.second\n'third", "first\n\\&.second\n\\&'third"},
      {"a . in the middle", "a . in the middle"},
      {"Набор", "\\[u041D]\\[u0430]\\[u0431]\\[u043E]\\[u0440]"},
      {"wait…", "wait\\[u2026]"},
      {"\xF0\x9F\x93\x9E", "\\[u1F4DE]"},
      // A byte that starts no valid UTF-8 sequence stands for its Latin-1 character, and the byte
      // after it is not swallowed.
      {"a\xC3z", "a\\[u00C3]z"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoffText(c.text), c.roff) << c.text;
}

}  // namespace
}  // namespace app
