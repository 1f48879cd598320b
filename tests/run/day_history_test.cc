// The history of days through damage and a clock set wrong: what can be read is read, what cannot
// is set aside with the whole file kept beside it, days dated ahead are kept apart, and the days
// kept are counted back from the start's own date.

#include "run/day_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/date_time_text.h"
#include "support/caught_failure.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace run {
namespace {

using namespace std::string_literals;

// A working day done at 07:31 on `date` ("dd.mm.yyyy").
DayRecord DoneOn(const std::string& date) {
  const platform::LocalTime day = *platform::ParseDateText(date);
  const std::string iso = fmt::format("{:04}-{:02}-{:02}", day.year, day.month, day.day);
  DayRecord record;
  record.date = date;
  record.decision.day = KindOf(day, Calendar{});
  record.started = iso + " 07:30:00";
  record.decision.path = FillPath::kFirstPass;
  record.fill_committed = iso + " 07:31:00";
  record.done = iso + " 07:31:05";
  record.exit_status = 0;
  return record;
}

std::vector<std::string> Dates(const std::vector<DayRecord>& entries) {
  std::vector<std::string> dates;
  for (const DayRecord& entry : entries) dates.push_back(entry.date);
  return dates;
}

class DayHistoryTest : public testing::Test {
 protected:
  void Write(const std::string& text) { std::ofstream(file_, std::ios::binary | std::ios::trunc) << text; }
  // Adds `record` for a start on `today` ("dd.mm.yyyy"), keeping what it warned.
  void Add(const DayRecord& record, const std::string& today) {
    AddToHistory(file_, record, *platform::ParseDateText(today),
                 [&](const std::string& warning) { warnings_.push_back(warning); });
  }
  // The files of the folder but the history.
  std::vector<std::string> OtherFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      if (entry.path() != file_) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempFolder folder_;
  std::filesystem::path file_ = folder_ / kHistoryName;
  std::vector<std::string> warnings_;
};

// Each damage leaves the lines around it read, and names the line that cannot be.
TEST_F(DayHistoryTest, ReadsWhatCanBeReadAndNamesTheLinesThatCannot) {
  const std::string good = HistoryText({DoneOn("14.12.2026"), DoneOn("15.12.2026")});
  const std::size_t header_end = good.find('\n', good.find("\ndate\t") + 1) + 1;
  const std::string header = good.substr(0, header_end);
  const std::string monday = good.substr(header_end, good.find('\n', header_end) + 1 - header_end);
  const std::string tuesday = good.substr(header_end + monday.size());
  std::string no_time = tuesday;
  no_time.replace(no_time.find("2026-12-15 07:31:05"), 19, "half past seven");
  std::string not_yes_or_no = tuesday;
  not_yes_or_no.replace(not_yes_or_no.find("\tno\t"), 4, "\tmaybe\t");
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> read;
    const char* unreadable;  // what the line that cannot be read is said to be; "" for none
  } cases[] = {
      {"a byte-order mark before the header", "\xEF\xBB\xBF" + good, {"14.12.2026", "15.12.2026"}, ""},
      {"a binary line between two days", header + monday + "\0\xFF\xFE\x01\tx\n"s + tuesday,
       {"14.12.2026", "15.12.2026"}, ":4: 2 fields where the header names 16"},
      {"the last line cut short", header + monday + tuesday.substr(0, 30), {"14.12.2026"},
       ":4: 3 fields where the header names 16"},
      {"a time that is none", header + monday + no_time, {"14.12.2026"},
       ":4: half past seven is no time of the form YYYY-MM-DD HH:MM:SS"},
      {"again neither yes nor no", header + monday + not_yes_or_no, {"14.12.2026"}, ":4: maybe is neither yes nor no"},
      {"a date that names no day", header + "30.02.2026" + monday.substr(10), {}, ":3: 30.02.2026 is no date"},
      {"the header damaged", "\xFF\xFE\n" + monday + tuesday, {"14.12.2026", "15.12.2026"},
       ":1: no header naming the columns (a date column among them), nor a day's line"},
      {"the header lost", monday + tuesday, {"14.12.2026", "15.12.2026"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const History history = ParseHistory(c.text, "dailyfill.history");
    EXPECT_EQ(Dates(history.entries), c.read);
    if (*c.unreadable == '\0') {
      EXPECT_TRUE(history.unreadable.empty()) << history.unreadable.front();
    } else {
      ASSERT_EQ(history.unreadable.size(), 1u);
      EXPECT_EQ(history.unreadable.front(), std::string("dailyfill.history") + c.unreadable);
    }
  }
}

// A damaged line stops no day from being recorded: the whole file is kept beside the history, the
// days that could be read go on in a new one, and it is said once.
TEST_F(DayHistoryTest, ALineThatCannotBeReadIsSetAsideWithTheWholeFile) {
  const std::string good = HistoryText({DoneOn("14.12.2026"), DoneOn("15.12.2026")});
  std::string damaged = good;
  damaged.append("\0\x01\x02 not a day\n"s);
  Write(damaged);
  Add(DoneOn("16.12.2026"), "17.12.2026");
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], "1 line of the history of days cannot be read (" + file_.string() +
                              ":5: 1 field where the header names 16): the whole file is kept as " + file_.string() +
                              ".damaged-20261217, and the history goes on with the 2 days read");
  EXPECT_EQ(OtherFiles(), std::vector<std::string>{"dailyfill.history.damaged-20261217"});
  EXPECT_EQ(test_support::FileBytes(folder_ / "dailyfill.history.damaged-20261217"), damaged);
  const History history = ReadHistory(file_);
  EXPECT_EQ(Dates(history.entries), (std::vector<std::string>{"14.12.2026", "15.12.2026", "16.12.2026"}));
  EXPECT_TRUE(history.unreadable.empty());

  // The history is set right: the next day is added without a word.
  Add(DoneOn("17.12.2026"), "18.12.2026");
  EXPECT_EQ(warnings_.size(), 1u);
  // A second damage the same day keeps the first one's file.
  Write(test_support::FileBytes(file_) + "\xEF\xBB\xBF\n");
  Add(DoneOn("18.12.2026"), "18.12.2026");
  EXPECT_EQ(warnings_.size(), 2u);
  EXPECT_EQ(OtherFiles(), (std::vector<std::string>{"dailyfill.history.damaged-20261217",
                                                    "dailyfill.history.damaged-20261218"}));
  Write(test_support::FileBytes(file_) + "x\n");
  Add(DoneOn("18.12.2026"), "18.12.2026");
  EXPECT_EQ(OtherFiles().back(), "dailyfill.history.damaged-20261218-2");
  EXPECT_EQ(Dates(ReadHistory(file_).entries).size(), 5u);
}

// A file larger than any history is read as none, not cut where the limit falls: reading it fails
// naming the limit, and a day added sets it aside whole and begins a new history.
TEST_F(DayHistoryTest, AFileLargerThanAnyHistoryIsRefusedAndSetAsideWhole) {
  const std::string large = HistoryText({DoneOn("14.12.2026")}) + std::string(16 * 1024 * 1024, '#');
  Write(large);
  const std::string message = test_support::FailureText([&] { ReadHistory(file_); });
  EXPECT_EQ(message, "cannot read the history of days " + file_.string() + ": larger than 16 MiB: not a history of days");

  Add(DoneOn("15.12.2026"), "16.12.2026");
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], file_.string() + " is larger than 16 MiB, no history of days: it is kept as " +
                              file_.string() + ".damaged-20261216, and a new history begins");
  EXPECT_EQ(test_support::FileBytes(folder_ / "dailyfill.history.damaged-20261216"), large);
  EXPECT_EQ(Dates(ReadHistory(file_).entries), std::vector<std::string>{"15.12.2026"});
}

// One start under a clock of 2028-06-01, then the clock right again: no 2026 day is dropped, and the
// 2028 day is kept apart and said to be so whenever the history is written.
TEST_F(DayHistoryTest, AClockSetAheadDropsNoDay) {
  Write(HistoryText({DoneOn("11.11.2025"), DoneOn("14.12.2026")}));
  Add(DoneOn("15.12.2026"), "01.06.2028");
  EXPECT_TRUE(warnings_.empty()) << warnings_.front();
  Add(DoneOn("01.06.2028"), "16.12.2026");
  Add(DoneOn("16.12.2026"), "17.12.2026");
  EXPECT_EQ(Dates(ReadHistory(file_).entries),
            (std::vector<std::string>{"11.11.2025", "14.12.2026", "15.12.2026", "16.12.2026", "01.06.2028"}));
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_EQ(warnings_[1], "the history of days holds 1 day dated after today, 17.12.2026 (01.06.2028): written "
                          "under a clock set ahead, kept apart; they count for no working day done and drop no older "
                          "day; remove their lines where that date is wrong");

  // The days kept are counted back from the newest one up to the start's date: 11.11.2025 is 400
  // days before 16.12.2026, 401 before 17.12.2026.
  Add(DoneOn("17.12.2026"), "18.12.2026");
  EXPECT_EQ(Dates(ReadHistory(file_).entries),
            (std::vector<std::string>{"14.12.2026", "15.12.2026", "16.12.2026", "17.12.2026", "01.06.2028"}));
}

// A day dated after today counts for no working day done: with today done, Friday 18.12 is the one
// due, whatever a line written under a clock set ahead says of it.
TEST_F(DayHistoryTest, DaysDatedAfterTodayAreNoWorkingDaysDone) {
  const std::vector<DayRecord> history = {DoneOn("16.12.2026"), DoneOn("17.12.2026"), DoneOn("18.12.2026")};
  const WorkingDays review = ReviewWorkingDays(history, std::nullopt, Calendar{}, platform::DateOf(2026, 12, 17));
  ASSERT_TRUE(review.last_done.has_value());
  EXPECT_EQ(platform::DateText(*review.last_done), "17.12.2026");
  EXPECT_EQ(platform::DateText(review.next_due), "18.12.2026");
}

// A new install: today is a working day not run yet, the days before it are before the history.
TEST_F(DayHistoryTest, ANewInstallsTodayIsNotRunYet) {
  const std::vector<DayOfHistory> days = DaysOfHistory({}, std::nullopt, Calendar{}, platform::DateOf(2026, 12, 15), 2);
  EXPECT_EQ(days[0].outcome, Outcome::kNone);
  EXPECT_EQ(days[1].outcome, Outcome::kBeforeHistory);
}

}  // namespace
}  // namespace run
