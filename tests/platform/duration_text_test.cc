/*
 * Checks how duration text and std::chrono::seconds convert into each other. ParseDuration takes
 * plain digits with an optional lowercase s, m or h. DurationText writes the largest unit that
 * divides the value evenly.
 */
#include "platform/duration_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using std::chrono::seconds;

// Leading zeros are accepted ("007m" is 420 s). Signs, spaces, fractions, uppercase or other
// suffixes, and combined units are refused. So are values too large to hold: "9999999999999999h"
// times 3600 is beyond a 64-bit count of seconds.
TEST(ParseDuration, TakesSecondsMinutesHoursOrABareNumber) {
  const struct {
    const char* text;
    std::optional<seconds> duration;
  } cases[] = {
      {"45s", seconds(45)},
      {"90m", seconds(5400)},
      {"23h", seconds(82800)},
      {"30", seconds(30)},
      {"0", seconds(0)},
      {"0h", seconds(0)},
      {"007m", seconds(420)},
      {"", std::nullopt},
      {"s", std::nullopt},
      {"-5", std::nullopt},
      {"-5m", std::nullopt},
      {"+5", std::nullopt},
      {"1.5h", std::nullopt},
      {"5 m", std::nullopt},
      {" 5", std::nullopt},
      {"5d", std::nullopt},
      {"5H", std::nullopt},
      {"1h30m", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"9999999999999999h", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDuration(c.text), c.duration) << c.text;
}

// Zero is written bare. 90 s stays "90s" because it is not a whole number of minutes, and 168 h
// stays in hours because no day unit is used.
TEST(DurationText, WritesTheLargestWholeUnit) {
  EXPECT_EQ(DurationText(seconds(0)), "0");
  EXPECT_EQ(DurationText(seconds(45)), "45s");
  EXPECT_EQ(DurationText(seconds(90)), "90s");
  EXPECT_EQ(DurationText(seconds(5400)), "90m");
  EXPECT_EQ(DurationText(std::chrono::hours(168)), "168h");
}

}  // namespace
}  // namespace platform
