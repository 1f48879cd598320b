#include "platform/date_time_text.h"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

namespace platform {

std::string DateText(const LocalTime& moment) {
  return fmt::format("{:02}.{:02}.{:04}", moment.day, moment.month, moment.year);
}

std::optional<LocalTime> ParseDateText(std::string_view text) {
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return std::nullopt;
  int parts[3] = {};
  const std::string_view fields[] = {text.substr(0, 2), text.substr(3, 2), text.substr(6, 4)};
  for (int i = 0; i < 3; ++i) {
    const auto [end, error] = std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), parts[i]);
    if (error != std::errc() || end != fields[i].data() + fields[i].size()) return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{parts[2]}, std::chrono::month{static_cast<unsigned>(parts[1])},
                                         std::chrono::day{static_cast<unsigned>(parts[0])}};
  if (!date.ok()) return std::nullopt;
  return DateOf(parts[2], parts[1], parts[0]);
}

std::string LogLine(const LocalTime& date, const LocalTime& time) {
  return fmt::format("{} {}:{}:{}:{}", DateText(date), time.hour, time.minute, time.second, time.millisecond);
}

std::string DateTimeText(const LocalTime& moment, const TimeSettings& settings) {
  std::string text = DateText(moment);
  // Midnight shows as the date alone, as the host's general date-time text does.
  if (moment.hour == 0 && moment.minute == 0 && moment.second == 0) return text;

  int hour = moment.hour;
  const std::string* designator = nullptr;
  if (settings.twelve_hour_clock) {
    designator = hour < 12 ? &settings.am_designator : &settings.pm_designator;
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  const std::string time =
      fmt::format("{:0{}}{}{:02}{}{:02}", hour, settings.leading_zero_in_hours ? 2 : 1, settings.separator,
                  moment.minute, settings.separator, moment.second);

  text += ' ';
  if (designator == nullptr || designator->empty()) {
    text += time;
  } else if (settings.designator_first) {
    text += *designator + ' ' + time;
  } else {
    text += time + ' ' + *designator;
  }
  return text;
}

}  // namespace platform
