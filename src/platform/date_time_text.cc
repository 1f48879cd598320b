/*
 * Writes and reads the date and time texts. DateText gives the fixed dd.mm.yyyy form that LogLine
 * and DateTimeText build on. The two parsers cut a ten-character text at fixed offsets, and
 * DateOfFields then checks the digits and the calendar. DateTimeText follows the given
 * TimeSettings for the clock style, the separator and the AM/PM designator.
 */
#include "platform/date_time_text.h"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

namespace platform {

std::string DateText(const LocalTime& moment) {
  return fmt::format("{:02}.{:02}.{:04}", moment.day, moment.month, moment.year);
}

namespace {

// The date of the year, month and day written in digits alone; nullopt for anything else.
std::optional<LocalTime> DateOfFields(std::string_view year, std::string_view month, std::string_view day) {
  int parts[3] = {};
  const std::string_view fields[] = {year, month, day};
  for (int i = 0; i < 3; ++i) {
    const auto [end, error] = std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), parts[i]);
    // from_chars alone would accept a prefix such as "12x" and a leading minus, so the end test
    // and the sign test reject both.
    if (error != std::errc() || end != fields[i].data() + fields[i].size() || parts[i] < 0) return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{parts[0]}, std::chrono::month{static_cast<unsigned>(parts[1])},
                                         std::chrono::day{static_cast<unsigned>(parts[2])}};
  // ok() rejects month 13 or 30 February; 29 February 2011 fails too, as 2011 is no leap year.
  if (!date.ok()) return std::nullopt;
  return DateOf(parts[0], parts[1], parts[2]);
}

}  // namespace

std::optional<LocalTime> ParseDateText(std::string_view text) {
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return std::nullopt;
  // Fields go in year, month, day order: for "01.03.2010" that is "2010", "03", "01".
  return DateOfFields(text.substr(6, 4), text.substr(3, 2), text.substr(0, 2));
}

std::optional<LocalTime> ParseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  return DateOfFields(text.substr(0, 4), text.substr(5, 2), text.substr(8, 2));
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
    // On the 12-hour clock, hour 0 becomes 12 with AM, 13 becomes 1 with PM, and 12 stays 12 with
    // PM.
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  const std::string time =
      fmt::format("{:0{}}{}{:02}{}{:02}", hour, settings.leading_zero_in_hours ? 2 : 1, settings.separator,
                  moment.minute, settings.separator, moment.second);

  text += ' ';
  // An empty designator adds nothing, so no stray blank appears after the time.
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
