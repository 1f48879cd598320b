#include "platform/date_time_text.h"

#include <fmt/format.h>

namespace platform {

std::string DateText(const LocalTime& moment) {
  return fmt::format("{:02}.{:02}.{:04}", moment.day, moment.month, moment.year);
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
