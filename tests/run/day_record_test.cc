// The day record on disk: what is written reads back the same, and a record that cannot be trusted
// fails naming the file and what deleting it would mean.

#include "run/day_record.h"
#include "run/day_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/failure.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace run {
namespace {

// Builds a second-pass day that went through every step from start to done, with the hand-off
// figures, the station file and exit status 0 set.
DayRecord SecondPassDay() {
  DayRecord record;
  record.date = "15.12.2026";
  record.started = "2026-12-15 07:30:01";
  record.control_tries = 3;
  record.control_wait_ms = 12345;
  record.flag_read = "1";
  record.decision.path = FillPath::kSecondPass;
  record.decision.remaining = 2000;
  record.decision.divisor = 8;
  record.decision.quota = 250;
  record.list_before = 5750;
  record.rows_added.previous_list = 250;
  record.rows_added.full_list = 0;
  record.fill_sent = "2026-12-15 07:31:00";
  record.fill_committed = "2026-12-15 07:31:00";
  record.handed_over = "2026-12-15 07:31:05";
  record.station_file = "15122026073100.txt";
  record.handing_over = "2026-12-15 07:31:01";
  record.hand_off = HandOffFigures{5999, 6000, 77987, 1, 1};
  record.done = "2026-12-15 07:31:05";
  record.exit_status = 0;
  return record;
}

// Compares the two records as serialised text rather than field by field, so a field lost on
// reading shows up as a difference in the text.
void ExpectSame(const DayRecord& expected, const DayRecord& read) {
  // Written again, the record read back gives the same bytes: every field survived.
  EXPECT_EQ(DayRecordText(expected), DayRecordText(read));
}

// Four records, each written to the same file and read back: a complete second pass, a first pass
// with its switch, a repeated month-start 10th, and a failed day.
TEST(DayRecordTest, ReadsBackWhatItWrote) {
  const test_support::TempFolder folder;
  DayRecord switched = SecondPassDay();
  switched.decision.path = FillPath::kFirstPass;
  switched.flag_read = "0";
  switched.switch_decided = "2026-12-15 07:31:05";
  switched.switch_finished = "2026-12-15 07:31:06";
  DayRecord tenth;
  tenth.date = "10.12.2026";
  tenth.again = true;
  tenth.flag_read = "1 ";  // blanks belong to the flag value: "1 " leads to no top-up
  tenth.decision.path = FillPath::kMonthStart;
  tenth.rows_added.month_start = 6000;
  tenth.decision.reset_flag = true;
  DayRecord failed;
  failed.date = "18.12.2026";
  failed.flag_read = "";
  failed.exit_status = 1;
  failed.failed_at = "the hand-off";
  failed.failure = "station database: cannot connect: refused";
  failed.exported = "2026-12-18 09:00:00";
  failed.exported_file = "18122026090000.txt";
  // Each write replaces the previous record in the same file, so each read sees only the record
  // just written.
  for (const DayRecord& record : {SecondPassDay(), switched, tenth, failed}) {
    WriteDayRecord(folder / kDayRecordName, record);
    const auto read = ReadDayRecord(folder / kDayRecordName);
    // ASSERT is needed because the next lines dereference the optional.
    ASSERT_TRUE(read.has_value());
    ExpectSame(record, *read);
    // Done and SwitchPending are computed from the fields, so they are checked on the record read
    // back as well.
    EXPECT_EQ(read->flag_read, record.flag_read);
    EXPECT_EQ(read->Done(), record.Done());
    EXPECT_EQ(read->SwitchPending(), record.SwitchPending());
  }
}

// The text uses CRLF lines of the form key = value, puts flag_read in quotes, and leaves out keys
// whose step has not happened.
TEST(DayRecordTest, IsKeyValueLinesAPersonCanRead) {
  DayRecord record = SecondPassDay();
  record.failure = "two\r\nlines";
  const std::string text = DayRecordText(record);
  EXPECT_NE(text.find("\r\nversion = 3\r\ndate = 15.12.2026\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nflag_read = \"1\"\r\npath = second_pass\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nprevious_list_rows = 250\r\n"), std::string::npos) << text;
  // What a step has not done is not there; a failure's message stays on its line.
  EXPECT_EQ(text.find("switch_decided"), std::string::npos) << text;
  EXPECT_EQ(text.find("month_start_rows"), std::string::npos) << text;
  // The CR and the LF in the failure each become a space, giving two spaces, so the message stays
  // on one line.
  EXPECT_NE(text.find("\r\nfailure = two  lines\r\n"), std::string::npos) << text;
}

// A record the program wrote before the day's outcome was kept is read, the outcome left unknown.
TEST(DayRecordTest, ReadsTheVersionBeforeTheDaysOutcome) {
  // A version-1 record with no hand-off keys: the path, the remaining count and the row counts are
  // read, the hand-off stays unset, and the state is taken from the last step it names.
  const DayRecord read = ParseDayRecord(
      "version = 1\r\ndate = 18.12.2026\r\nagain = no\r\nstarted = 2026-12-18 07:30:00\r\ncontrol_tries = 1\r\n"
      "control_wait_ms = 40\r\nflag_read = \"0\"\r\npath = first_pass\r\nremaining = 100\r\nlist_before = 0\r\n"
      "previous_list_rows = 100\r\nfull_list_rows = 17900\r\nfill_sent = 2026-12-18 07:31:00\r\n"
      "fill_committed = 2026-12-18 07:31:00\r\nexit_status = 1\r\nfailure = station folder gone\r\n",
      "dailyfill.day");
  EXPECT_EQ(read.decision.path, FillPath::kFirstPass);
  // The decision's day and its rules are worked out from the date; 18.12.2026 is a Friday, and its
  // list limit is expected to be 18000.
  EXPECT_EQ(read.decision.day.date.week_day, platform::kFriday);
  EXPECT_EQ(read.decision.day.rules.list_limit, 18000);
  EXPECT_EQ(read.rows_added.full_list, 17900);
  EXPECT_FALSE(read.hand_off.has_value());
  EXPECT_TRUE(read.station_file.empty());
  // fill_committed is set and no hand-off step follows it, so the day stands at kFillCommitted.
  EXPECT_EQ(StateOf(read), DayState::kFillCommitted);
}

// An editor on Windows may put a byte-order mark before the first line of a record a person opened.
TEST(DayRecordTest, ReadsPastAByteOrderMark) {
  const test_support::TempFolder folder;
  // Writes the byte-order mark named in the comment above, then a normal record, and expects the
  // record to read back unchanged.
  std::ofstream(folder / kDayRecordName, std::ios::binary) << "\xEF\xBB\xBF" << DayRecordText(SecondPassDay());
  ExpectSame(SecondPassDay(), *ReadDayRecord(folder / kDayRecordName));
}

TEST(DayRecordTest, MissingFileIsNoRecord) {
  const test_support::TempFolder folder;
  // A missing file gives an empty optional, not a failure.
  EXPECT_FALSE(ReadDayRecord(folder / kDayRecordName).has_value());
}

TEST(DayRecordTest, ReplacesTheOldRecordWhole) {
  const test_support::TempFolder folder;
  WriteDayRecord(folder / kDayRecordName, SecondPassDay());
  DayRecord next;
  next.date = "16.12.2026";
  WriteDayRecord(folder / kDayRecordName, next);
  // After the second write, the file holds exactly the new record's text, with nothing of the
  // longer first record left.
  EXPECT_EQ(test_support::FileBytes(folder / kDayRecordName), DayRecordText(next));
  // No temporary file is left beside it.
  int files = 0;
  // Counts the directory's entries; only the count is used, hence [[maybe_unused]].
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1);
}

// Each damaged text must fail with platform::Failure; the message must give the case's reason,
// name the record file and say what deleting it would do.
TEST(DayRecordTest, ARecordThatCannotBeTrustedFailsNamingTheFileAndWhatDeletingItMeans) {
  const std::string good = DayRecordText(SecondPassDay());
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"other version", "version = 4\r\ndate = 15.12.2026\r\n", "it is of version 4, this program reads versions 1 to 3"},
      {"no version", "date = 15.12.2026\r\n", "it names no version"},
      {"no date", "version = 1\r\n", "it names no date"},
      {"unknown key", good + "colour = blue\r\n", "unknown key colour"},
      {"no key and value", good + "half a line\r\n", "is no \"key = value\""},
      {"key given twice", good + "quota = 3\r\n", "quota given twice"},
      {"number damaged", "version = 1\r\ndate = 15.12.2026\r\nquota = 2x\r\n", "line 3: quota: 2x is not a whole number"},
      {"flag not quoted", "version = 1\r\ndate = 15.12.2026\r\nflag_read = 1\r\n", "flag_read: 1 is not in quotes"},
      {"unknown path", "version = 1\r\ndate = 15.12.2026\r\npath = third_pass\r\n", "third_pass is no path"},
      {"cut short", good.substr(0, good.find("\r\ndate = ") + 2), "it names no date"},
  };
  const test_support::TempFolder folder;
  const auto file = folder / kDayRecordName;
  for (const auto& c : cases) {
    // trunc clears the previous case's text before this one is written.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    try {
      ReadDayRecord(file);
      // ADD_FAILURE does not stop the test, so the remaining cases still run when one of them
      // reads without failing.
      ADD_FAILURE() << c.name << ": read";
    } catch (const platform::Failure& failure) {
      const std::string message = failure.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
      EXPECT_NE(message.find(kDayRecordName), std::string::npos) << c.name << ": " << message;
      EXPECT_NE(message.find("deleting the file makes the next start take its day as not begun"), std::string::npos)
          << c.name << ": " << message;
    }
  }
}

}  // namespace
}  // namespace run
