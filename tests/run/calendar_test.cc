// The production calendar file and the kinds of day it makes: holidays run like a weekend, a
// Saturday or Sunday listed as working runs, and the week day's rules stay the week day's.

#include "run/calendar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/failure.h"
#include "run/day_kind.h"
#include "run/month_start.h"
#include "support/caught_failure.h"
#include "support/temp_folder.h"

namespace run {
namespace {

Calendar January2027() {
  return Calendar::Parse(
      "# the January holidays\n"
      "2027-01-01 New Year\n"
      "\n"
      "2027-01-04\tHoliday week\r\n"
      "  2027-01-07 Christmas  \n"
      "2027-01-09 working For Monday 4 January\n",
      "holidays.txt");
}

TEST(CalendarTest, MakesHolidaysMovedWorkingDaysAndKeepsTheWeekDaysRules) {
  const Calendar calendar = January2027();
  const struct {
    int day;
    DayKind kind;
    const char* name;
    std::int64_t list_limit;
    bool repeats;
  } cases[] = {
      {1, DayKind::kHoliday, "New Year", 18000, true},      // a Friday
      {2, DayKind::kWeekend, "", 6000, false},
      {4, DayKind::kHoliday, "Holiday week", 6000, true},   // a Monday; a tab before the name
      {5, DayKind::kWorking, "", 6000, true},
      {7, DayKind::kHoliday, "Christmas", 6000, true},      // blanks around the line
      {8, DayKind::kWorking, "", 18000, true},              // the Friday after
      {9, DayKind::kMovedWorkingDay, "For Monday 4 January", 6000, false},  // a Saturday that runs
      {10, DayKind::kWeekend, "", 6000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    const KindOfDay day = KindOf(platform::DateOf(2027, 1, c.day), calendar);
    EXPECT_EQ(day.kind, c.kind);
    EXPECT_EQ(day.name, c.name);
    EXPECT_EQ(day.Runs(), c.kind == DayKind::kWorking || c.kind == DayKind::kMovedWorkingDay);
    EXPECT_EQ(day.rules.list_limit, c.list_limit);
    EXPECT_EQ(day.rules.repeat.has_value(), c.repeats);
  }
  EXPECT_EQ(KindText(KindOf(platform::DateOf(2027, 1, 1), calendar)), "holiday (New Year)");
  EXPECT_EQ(KindText(KindOf(platform::DateOf(2027, 1, 9), calendar)), "moved working day (For Monday 4 January)");
}

// A holiday on the 10th is a 10th without a month start, as a weekend 10th is.
TEST(CalendarTest, AHolidayOnTheTenthHasNoMonthStart) {
  const Calendar calendar = Calendar::Parse("2026-12-10 Company day\n", "holidays.txt");
  const std::optional<KindOfDay> tenth = TenthOffAhead(platform::DateOf(2026, 12, 9), calendar);
  ASSERT_TRUE(tenth.has_value());
  EXPECT_EQ(tenth->kind, DayKind::kHoliday);
  EXPECT_EQ(DayOffText(*tenth), "is a holiday (Company day)");
  EXPECT_FALSE(TenthOffAhead(platform::DateOf(2026, 12, 9), Calendar{}).has_value());
}

TEST(CalendarTest, ABadLineFailsNamingTheFileAndTheLine) {
  const struct {
    const char* name;
    const char* text;
    const char* says;
  } cases[] = {
      {"no date", "New Year\n", "holidays.txt:1: the line begins with no date of the form YYYY-MM-DD"},
      {"day and month swapped", "2027-13-01 x\n", "holidays.txt:1: \"2027-13-01\" names no day"},
      {"no such day", "2027-02-29\n", "holidays.txt:1: \"2027-02-29\" names no day"},
      {"not of the form", "2027-2-28\n", "holidays.txt:1: the line begins with no date of the form YYYY-MM-DD"},
      {"a date text of the run log", "01.01.2027 New Year\n", "holidays.txt:1: the line begins with no date"},
      // Whatever else the file holds is not shown: it may be any file a link or a setting names.
      {"another file's line", "root:SECRET:20228:0:99999:7:::\n", "holidays.txt:1: the line begins with no date"},
      {"listed twice", "2027-01-01 New Year\n# again\n2027-01-01 New Year\n", "holidays.txt:3: 2027-01-01 is listed "
                                                                             "already, on line 1"},
      {"listed both ways", "2027-01-09 working\n2027-01-09\n", "holidays.txt:2: 2027-01-09 is listed already, on line 1 "
                                                               "the other way"},
      {"a weekday listed as working", "2027-01-05 working\n", "holidays.txt:1: 2027-01-05 is a Tuesday, a working day "
                                                              "already"},
  };
  for (const auto& c : cases) {
    const std::string message = test_support::FailureText([&] { Calendar::Parse(c.text, "holidays.txt"); });
    EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.rfind("calendar ", 0), 0u) << c.name << ": " << message;
  }
}

// An editor's byte-order mark before the first date, and "working" in any case: the date is read,
// and the word is the mark, never a holiday's name.
TEST(CalendarTest, ReadsPastAByteOrderMarkAndTakesWorkingInAnyCase) {
  const Calendar calendar = Calendar::Parse(
      "\xEF\xBB\xBF" "2026-12-19 Working For Monday 21 December\n2026-12-20 WORKING\n2026-12-25 Christmas\n",
      "holidays.txt");
  const struct {
    int day;
    DayKind kind;
    const char* name;
  } cases[] = {
      {19, DayKind::kMovedWorkingDay, "For Monday 21 December"},
      {20, DayKind::kMovedWorkingDay, ""},
      {25, DayKind::kHoliday, "Christmas"},
  };
  for (const auto& c : cases) {
    const KindOfDay day = KindOf(platform::DateOf(2026, 12, c.day), calendar);
    EXPECT_EQ(day.kind, c.kind) << c.day;
    EXPECT_EQ(day.name, c.name) << c.day;
  }
  // A weekday is no moved working day, however the word is written.
  EXPECT_NE(test_support::FailureText([] { Calendar::Parse("2026-12-18 Working\n", "holidays.txt"); })
                .find("2026-12-18 is a Friday, a working day already"),
            std::string::npos);
}

// A calendar is read whole or not at all: one over 1 MiB fails naming the limit, where it was cut
// and its last line read as another (2026-12-19 working ... as a holiday named "work").
TEST(CalendarTest, AFileLargerThanAnyCalendarIsRefused) {
  const test_support::TempFolder folder;
  const std::string comment = "# " + std::string(1022, '-') + "\n";  // 1 KiB a line
  std::string text;
  for (int i = 0; i < 1023; ++i) text += comment;
  text += "# " + std::string(1006, '-') + "\n";  // the next line starts 15 bytes before 1 MiB
  text += "2026-12-19 working For Monday 21 December\n";
  std::ofstream(folder / "holidays.txt", std::ios::binary) << text;
  EXPECT_EQ(test_support::FailureText([&] { Calendar::Read(folder / "holidays.txt"); }),
            "calendar " + (folder / "holidays.txt").string() + ": larger than 1 MiB: not a calendar");

  // The same file within the limit is read to its last line.
  std::ofstream(folder / "holidays.txt", std::ios::binary | std::ios::trunc)
      << text.substr(2 * comment.size());
  EXPECT_EQ(KindOf(platform::DateOf(2026, 12, 19), Calendar::Read(folder / "holidays.txt")).kind,
            DayKind::kMovedWorkingDay);
}

}  // namespace
}  // namespace run
