/*
 * Parses and writes durations in whole seconds. ParseDuration strips at most one unit letter,
 * reads the remaining digits and scales them. DurationText picks the largest unit that divides the
 * count evenly.
 */
#include "platform/duration_text.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace platform {

std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
  std::int64_t seconds_per_unit = 1;
  if (text.ends_with('h')) {
    seconds_per_unit = 3600;
  } else if (text.ends_with('m')) {
    seconds_per_unit = 60;
  }
  // Only one letter is stripped, so "5hs" leaves "5h", which fails the whole-text test below.
  if (seconds_per_unit != 1 || text.ends_with('s')) text.remove_suffix(1);
  // from_chars would take a leading '-'.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The limit is checked before multiplying, so a count over max/3600 with 'h' is refused rather
  // than overflowing.
  if (count > std::numeric_limits<std::chrono::seconds::rep>::max() / seconds_per_unit) return std::nullopt;
  return std::chrono::seconds(count * seconds_per_unit);
}

std::string DurationText(std::chrono::seconds duration) {
  const auto seconds = duration.count();
  if (seconds == 0) return "0";
  // 7200 gives "2h", 5400 gives "90m" (not whole hours), and 90 gives "90s".
  if (seconds % 3600 == 0) return fmt::format("{}h", seconds / 3600);
  if (seconds % 60 == 0) return fmt::format("{}m", seconds / 60);
  return fmt::format("{}s", seconds);
}

}  // namespace platform
