/*
 * Checks ReplaceAll against a table of source, find and replacement strings, printing each failing
 * case's source and find, and checks that a replacement which itself contains the find string is
 * refused with std::invalid_argument.
 */
#include "run/replace_all.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace run {
namespace {

TEST(ReplaceAllTest, RemovesEveryOccurrence) {
  const struct {
    const char* source;
    const char* find;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"12.12.2026 9:05:03", " ", "", "12.12.20269:05:03"},
      {"12.12.20269:05:03", ":", "", "12.12.202690503"},
      {"12.12.2026905:03", ".", "", "12122026905:03"},
      {"aXXbXX", "XX", "", "ab"},
      {"abcabc", "", "", "abcabc"},      // an empty Find changes nothing
      {"aabb", "ab", "", ""},            // removals that make new occurrences are searched again
      {"a.b", ".", "--", "a--b"},
      {"", ".", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceAll(c.source, c.find, c.replacement), c.expected) << c.source << " / " << c.find;
  }
}

// "aabb" shows that text a removal brings together is searched again, so a replacement holding
// Find could keep making new occurrences; ".." holds "." and must throw instead.
TEST(ReplaceAllTest, RefusesAReplacementContainingFind) {
  EXPECT_THROW(ReplaceAll("a.b", ".", ".."), std::invalid_argument);
}

}  // namespace
}  // namespace run
