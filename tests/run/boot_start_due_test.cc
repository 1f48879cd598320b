// A start at boot does the day only where the day's own start would still have work: a day that
// runs, at or after run_time, whose run is not done; the reason it does nothing otherwise.

#include "run/boot_start_due.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "run/calendar.h"

namespace run {
namespace {

// Tuesday's record: begun and stopped in the wait, done, or done with its switch still to finish.
DayRecord Tuesday(bool done, bool switch_pending = false) {
  DayRecord record;
  record.date = "15.12.2026";
  record.started = "2026-12-15 07:30:01";
  if (done || switch_pending) {
    record.flag_read = "0";
    record.fill_committed = "2026-12-15 07:31:00";
    record.handed_over = "2026-12-15 07:31:05";
  }
  if (switch_pending) record.switch_decided = "2026-12-15 07:31:06";
  if (done) {
    record.done = "2026-12-15 07:31:07";
    record.exit_status = 0;
  }
  return record;
}

TEST(BootStartDueTest, OnlyADayThatRunsAfterRunTimeAndIsNotDoneIsDue) {
  const Calendar calendar = Calendar::Parse("2026-12-16 Company day\n2026-12-19 working For 21 December\n", "holidays.txt");
  DayRecord monday = Tuesday(true);
  monday.date = "14.12.2026";
  const struct {
    const char* what;
    platform::LocalTime now;
    std::optional<DayRecord> record;
    const char* not_due;
  } cases[] = {
      {"a new folder after run_time", {2026, 12, 15, 9, 0}, std::nullopt, ""},
      {"the day stopped in its wait", {2026, 12, 15, 9, 0}, Tuesday(false), ""},
      {"the day before done, today not begun", {2026, 12, 15, 9, 0}, monday, ""},
      {"the day done but for its switch", {2026, 12, 15, 9, 0}, Tuesday(false, true), ""},
      {"at run_time", {2026, 12, 15, 7, 30}, std::nullopt, ""},
      {"a moved working day", {2026, 12, 19, 9, 0}, std::nullopt, ""},
      {"the day done", {2026, 12, 15, 9, 0}, Tuesday(true), "the run of 15.12.2026 is done"},
      {"before run_time", {2026, 12, 15, 7, 29}, std::nullopt,
       "the run of 15.12.2026 is not due before 07:30 ([calendar] run_time), when the timer starts it"},
      {"a weekend", {2026, 12, 20, 9, 0}, std::nullopt, "20.12.2026 falls on a Sunday"},
      {"a holiday", {2026, 12, 16, 9, 0}, std::nullopt, "16.12.2026 is a holiday (Company day)"},
  };
  for (const auto& c : cases) {
    platform::LocalTime now = c.now;
    now.week_day = platform::WeekDayOf(now.year, now.month, now.day);
    EXPECT_EQ(WhyABootStartIsNotDue(c.record, KindOf(now, calendar), now, std::chrono::minutes(7 * 60 + 30)), c.not_due)
        << c.what;
  }
}

}  // namespace
}  // namespace run
