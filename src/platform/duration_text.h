#pragma once
// Durations as the settings file and the messages write them: "45s", "90m", "23h", or a bare
// number of seconds.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The duration `text` stands for, or nullopt when it is not one of the forms above (a sign, a
// blank, a fraction or another unit included) or is too large to hold.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text);

// `duration` in the largest of hours, minutes or seconds that writes it whole ("23h", "90s"); "0".
std::string DurationText(std::chrono::seconds duration);

}  // namespace platform
