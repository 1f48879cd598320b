/*
 * Checks how a LocalTime is turned into text. DateText writes the date as dd.mm.yyyy. LogLine
 * joins a date with an unpadded time down to milliseconds. DateTimeText adds a time shaped by
 * TimeSettings: its separator, whether the hour is padded, and a twelve-hour clock with its
 * designator. Two helpers build the settings, so each case states only what differs.
 */
#include "platform/date_time_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Fixes every moment to 01.03.2010 with week day 2, so only the time fields vary between cases.
LocalTime At(int hour, int minute, int second, int millisecond = 0) {
  return LocalTime{2010, 3, 1, hour, minute, second, millisecond, 2};
}

TEST(DateText, PadsDayAndMonthToTwoDigits) {
  EXPECT_EQ(DateText(At(9, 5, 3)), "01.03.2010");
  EXPECT_EQ(DateText(LocalTime{2026, 12, 31, 0, 0, 0, 0, 5}), "31.12.2026");
}

TEST(LogLine, WritesTheTimeWithoutLeadingZeros) {
  // Only the date of this value reaches the expected text, and its time 23:59:59:999 never
  // appears.
  const LocalTime date{2010, 3, 1, 23, 59, 59, 999, 2};
  struct Case {
    LocalTime time;
    const char* expected;
  };
  const Case cases[] = {
      {LocalTime{2026, 12, 12, 9, 5, 3, 7, 7}, "01.03.2010 9:5:3:7"},
      {LocalTime{2026, 12, 12, 0, 0, 0, 0, 7}, "01.03.2010 0:0:0:0"},
      {LocalTime{2026, 12, 12, 23, 59, 59, 999, 7}, "01.03.2010 23:59:59:999"},
      {LocalTime{2026, 12, 12, 10, 40, 10, 50, 7}, "01.03.2010 10:40:10:50"},
  };
  // The date comes from the first moment and the time from the second.
  for (const auto& c : cases) EXPECT_EQ(LogLine(date, c.time), c.expected);
}

// Sets only the separator and the hour padding. The twelve-hour flag keeps its default, which the
// 24h cases expect to be off.
TimeSettings TwentyFourHour(bool leading_zero, std::string separator = ":") {
  TimeSettings settings;
  settings.separator = std::move(separator);
  settings.leading_zero_in_hours = leading_zero;
  return settings;
}

// designator_first puts the designator ahead of the time, as in "PM 3.05.03". Empty designators
// test that no stray space is left behind.
TimeSettings TwelveHour(bool designator_first, std::string separator = ":", bool leading_zero = false,
                        std::string am = "AM", std::string pm = "PM") {
  TimeSettings settings;
  settings.separator = std::move(separator);
  settings.leading_zero_in_hours = leading_zero;
  settings.twelve_hour_clock = true;
  settings.am_designator = std::move(am);
  settings.pm_designator = std::move(pm);
  settings.designator_first = designator_first;
  return settings;
}

struct DateTimeCase {
  const char* name;
  LocalTime moment;
  TimeSettings settings;
  const char* expected;
};

TEST(DateTimeText, FollowsTheHostTimeSettings) {
  // On a twelve-hour clock, hour 0 is shown as 12 and hours 13 to 23 as 1 to 11. For example,
  // 15:05:03 gives "PM 3.05.03" and 00:00:01 gives "12:00:01 AM". Minutes and seconds are always
  // two digits. A moment of 00:00:00 with any millisecond gives the date alone, whatever the
  // settings.
  const DateTimeCase cases[] = {
      {"24h leading zero", At(9, 5, 3), TwentyFourHour(true), "01.03.2010 09:05:03"},
      {"24h no leading zero", At(9, 5, 3), TwentyFourHour(false), "01.03.2010 9:05:03"},
      {"24h afternoon", At(15, 0, 0), TwentyFourHour(true), "01.03.2010 15:00:00"},
      {"24h other separator", At(9, 5, 3), TwentyFourHour(true, "."), "01.03.2010 09.05.03"},
      {"24h first second after midnight", At(0, 0, 1), TwentyFourHour(true), "01.03.2010 00:00:01"},
      {"24h first minute after midnight", At(0, 1, 0), TwentyFourHour(false), "01.03.2010 0:01:00"},
      {"12h designator after", At(9, 5, 3), TwelveHour(false), "01.03.2010 9:05:03 AM"},
      {"12h designator before", At(15, 5, 3), TwelveHour(true, "."), "01.03.2010 PM 3.05.03"},
      {"12h leading zero", At(9, 5, 3), TwelveHour(false, ":", true), "01.03.2010 09:05:03 AM"},
      {"12h noon", At(12, 0, 0), TwelveHour(false), "01.03.2010 12:00:00 PM"},
      {"12h after midnight", At(0, 0, 1), TwelveHour(false), "01.03.2010 12:00:01 AM"},
      {"12h last second", At(23, 59, 59), TwelveHour(false), "01.03.2010 11:59:59 PM"},
      {"12h last morning second", At(11, 59, 59), TwelveHour(false), "01.03.2010 11:59:59 AM"},
      {"12h empty designator after", At(9, 5, 3), TwelveHour(false, ":", false, "", ""), "01.03.2010 9:05:03"},
      {"12h empty designator before", At(21, 5, 3), TwelveHour(true, ":", false, "", ""), "01.03.2010 9:05:03"},
      {"midnight 24h", At(0, 0, 0, 0), TwentyFourHour(true), "01.03.2010"},
      {"midnight any millisecond", At(0, 0, 0, 123), TwentyFourHour(true), "01.03.2010"},
      {"midnight last millisecond 12h", At(0, 0, 0, 999), TwelveHour(true), "01.03.2010"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTimeText(c.moment, c.settings), c.expected) << c.name;
}

}  // namespace
}  // namespace platform
