// The phones sent and the phones read back are compared by count and an order-independent digest.

#include "dialer/phone_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dialer {
namespace {

// Adds each phone in the given order to a fresh tally; the order cannot matter, since the cases
// compare tallies of reordered lists.
PhoneTally TallyOf(const std::vector<std::string>& phones) {
  PhoneTally tally;
  for (const std::string& phone : phones) tally.Add(phone);
  return tally;
}

// The sent list holds a repeated phone and an empty one. The cases show that the count of each
// phone matters, that trailing blanks are ignored but a leading blank is not, and that an empty
// row still counts as a phone.
TEST(PhoneTallyTest, EqualForTheSamePhonesInAnyOrderOnly) {
  const std::vector<std::string> sent{"79160000001", "79160000002", "79160000002", ""};
  const struct {
    const char* description;
    std::vector<std::string> read_back;
    bool equal;
  } cases[] = {
      {"another order", {"", "79160000002", "79160000001", "79160000002"}, true},
      {"trailing blanks padded or dropped", {"79160000001   ", "79160000002", "79160000002 ", ""}, true},
      {"a phone changed", {"79160000001", "79160000002", "2147483647", ""}, false},
      {"one phone twice for two", {"79160000001", "79160000001", "79160000002", ""}, false},
      {"a row missing", {"79160000001", "79160000002", "79160000002"}, false},
      {"a leading blank", {" 79160000001", "79160000002", "79160000002", ""}, false},
      {"a duplicate pair swapped for another pair", {"79160000001", "79160000001", "", ""}, false},
  };
  for (const auto& c : cases) {
    // Both sides are fresh tallies, so the only difference between them is the read-back list. The
    // description names the failing case.
    EXPECT_EQ(TallyOf(c.read_back) == TallyOf(sent), c.equal) << c.description;
  }
  // The duplicate and the empty phone each count, so four adds give 4.
  EXPECT_EQ(TallyOf(sent).count(), 4);
}

}  // namespace
}  // namespace dialer
