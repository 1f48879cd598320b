// The run frame: run log, weekday gate, control wait, preparation and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "platform/duration_text.h"
#include "platform/folder_lock.h"
#include "run/run_fixture.h"
#include "run/run_summary.h"
#include "support/caught_failure.h"
#include "support/file_bytes.h"
#include "support/writing_process.h"

namespace run {
namespace {

using test_support::BackendTestName;
using test_support::FileBytes;

class RunFrameTest : public BackendRunTest {
 protected:
  void SetUp() override {
    // Flag "2" stops the run before any fill: these tests look at the frame around it.
    WriteFile("Flag.txt", "2\r\n");
    station_.Execute("insert into Inf (\"Телефон1 (#)\") values ('left from yesterday')");
  }
  bool InfUntouched() { return InfPhones() == std::vector<std::string>{"left from yesterday"}; }
};

TEST_P(RunFrameTest, WorkingDayWaitsForTheMarkEmptiesInfAndLogsStartAndEnd) {
  MarkDay("2026-12-14");  // yesterday's mark is not today's
  clock_.on_sleep = [&](int sleeps) {
    if (sleeps == 3) MarkDay("2026-12-15");
  };
  auto form = MakeForm();
  form->FormShow();

  EXPECT_EQ(clock_.sleeps(), 3);
  const RunReport& report = form->Report();
  EXPECT_EQ(report.day.date, "15.12.2026");
  EXPECT_EQ(report.day.control_tries, 4);
  EXPECT_EQ(report.took.control_wait, std::chrono::seconds(3));
  EXPECT_EQ(report.day.decision.path, FillPath::kNoTopUp);
  EXPECT_EQ(report.day.flag_read, "2");
  EXPECT_EQ(report.flag_written, std::nullopt);
  EXPECT_FALSE(report.day.hand_off);
  ASSERT_TRUE(report.ended.has_value());
  EXPECT_EQ(report.ended->second, 3);
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  const std::regex log_line(R"(15\.12\.2026 8:30:\d+:\d+\r)");
  EXPECT_TRUE(std::regex_match(lines[0], log_line)) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], log_line)) << lines[1];
  EXPECT_TRUE(InfPhones().empty());
  EXPECT_EQ(form->Report().WeekDay(), platform::kTuesday);
  EXPECT_EQ(form->Report().StationFile().stem().string(), "15122026083003");  // three pauses of a second before it
  EXPECT_EQ(form->Report().StationFile(), folder_ / "station" / "15122026083003.txt");
  EXPECT_TRUE(StationFiles().empty());  // flag "2": no export
}

TEST_P(RunFrameTest, WaitAcrossMidnightKeepsTheStartDay) {
  clock_.Set(2026, 12, 15, 23, 59, 58);
  clock_.on_sleep = [&](int sleeps) {
    if (sleeps == 2) MarkDay("2026-12-16");  // the new day's mark does not end the wait
    if (sleeps == 5) MarkDay("2026-12-15");
  };
  auto form = MakeForm();
  form->FormShow();
  EXPECT_EQ(clock_.sleeps(), 5);
  EXPECT_EQ(form->Report().WeekDay(), platform::kTuesday);
  EXPECT_EQ(form->Report().StationFile().stem().string(), "16122026000003");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 11), "16.12.2026 ");
}

TEST_P(RunFrameTest, WaitGivesUpAtItsLimitBeforeTouchingAnything) {
  MarkDay("2026-12-14");
  // The last pause is cut short at the limit, so one try falls on the limit itself.
  const struct {
    int poll_seconds;
    std::chrono::seconds limit;
    int tries;
    const char* waited;
  } cases[] = {
      {1, std::chrono::seconds(5), 6, "0h00m05s"},
      {60, std::chrono::seconds(90), 3, "0h01m30s"},
      {3600, std::chrono::hours(23), 24, "23h00m00s"},
  };
  for (const auto& c : cases) {
    settings_.campaign.poll_seconds = c.poll_seconds;
    settings_.campaign.wait_limit = c.limit;
    const auto form = MakeForm();
    const std::string failure = test_support::FailureText([&] { form->FormShow(); });
    EXPECT_EQ(failure, std::string("the control mark did not come: waited ") + c.waited +
                           " for the control mark of 15.12.2026, " + std::to_string(c.tries) +
                           " tries (wait_limit " + platform::DurationText(c.limit) + ")");
    EXPECT_THROW(form->FormShow(), ControlMarkMissing);
    EXPECT_EQ(form->Report().day.control_tries, c.tries);
  }
  EXPECT_EQ(LogLines().size(), 6u);  // start lines only
  EXPECT_TRUE(InfUntouched());
  EXPECT_EQ(FileBytes(folder_ / "Flag.txt"), "2\r\n");
}

TEST_P(RunFrameTest, LongWaitShowsTheStatementOnceThenProgress) {
  settings_.campaign.poll_seconds = 60;
  clock_.on_sleep = [&](int sleeps) {
    if (sleeps == 25) MarkDay("2026-12-15");
  };
  std::ostringstream verbose;
  std::ostringstream terminal;
  verbose_ = &verbose;
  status_ = &terminal;
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(report_.day.control_tries, 26);

  std::vector<std::string> control_lines;
  std::istringstream lines(verbose.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("SQLQuery1")) control_lines.push_back(line);
  }
  ASSERT_GE(control_lines.size(), 3u) << verbose.str();
  EXPECT_TRUE(control_lines.front().starts_with("SQLQuery1: select count(*) as cnt from ctrl_lst_obz")) << verbose.str();
  const std::vector<std::string> progress(control_lines.end() - 2, control_lines.end());
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "SQLQuery1: still waiting for the control mark of 15.12.2026: 0h10m00s, 11 tries",
                          "SQLQuery1: still waiting for the control mark of 15.12.2026: 0h20m00s, 21 tries"}))
      << verbose.str();
  EXPECT_EQ(std::count_if(control_lines.begin(), control_lines.end(),
                          [](const std::string& line) { return line.find("ctrl_lst_obz") != std::string::npos; }),
            static_cast<long>(control_lines.size()) - 2)
      << "the control statement is shown once (as stored and as sent), not per try";

  // One line redrawn in place: carriage returns and blanks, no line end, no escape sequence;
  // blanked out when the wait ends.
  const std::string shown = terminal.str();
  EXPECT_NE(shown.find("\rwaiting for the control mark of 15.12.2026: 0h24m00s, 25 tries"), std::string::npos);
  EXPECT_EQ(shown.find('\n'), std::string::npos);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown.substr(shown.rfind('\r', shown.size() - 2)),
            "\r" + std::string(shown.size() - shown.rfind('\r', shown.size() - 2) - 2, ' ') + "\r");
}

// Without a terminal (the journal, a log), a long wait says once an hour that it still waits; on a
// terminal the redrawn line says it instead. Either way it tells its output each hour that it is
// alive: the metrics' heartbeat.
TEST_P(RunFrameTest, LongWaitWithoutATerminalSaysSoEveryHour) {
  settings_.campaign.poll_seconds = 60;
  for (const bool terminal : {false, true}) {
    ForgetDay();
    output_.notices.clear();
    output_.alive = 0;
    clock_.Set(2026, 12, 15, 7, 30, 0);
    clock_.on_sleep = [&, start = clock_.sleeps()](int sleeps) {
      if (sleeps - start == 130) MarkDay("2026-12-15");
    };
    std::ostringstream shown;
    status_ = terminal ? &shown : nullptr;
    EXPECT_EQ(Run(), "");
    std::vector<std::string> hourly;
    for (const std::string& notice : output_.notices) {
      if (notice.starts_with("still waiting")) hourly.push_back(notice);
    }
    EXPECT_EQ(hourly, terminal ? std::vector<std::string>{}
                               : (std::vector<std::string>{
                                     "still waiting for the control mark of 15.12.2026: 1h00m, 61 tries",
                                     "still waiting for the control mark of 15.12.2026: 2h00m, 121 tries"}));
    EXPECT_EQ(output_.alive, 2) << (terminal ? "on a terminal" : "without a terminal");
    campaign_.Execute("delete from ctrl_lst_obz");
  }
}

// A start gives its output the working days as it found them before it waits, so that a start
// that never reaches its end (stopped, lost with its host) still shows the working day due: here
// the first start of a new campaign, whose first working day is today.
TEST_P(RunFrameTest, AStartGivesTheWorkingDayDueBeforeItWaits) {
  clock_.Set(2026, 12, 15, 7, 30, 0);
  clock_.on_sleep = [](int) { throw Killed{}; };
  EXPECT_EQ(Run(), "killed");
  ASSERT_TRUE(output_.working_days.has_value());
  EXPECT_EQ(output_.working_days->next_due, platform::UniversalTimeOf({2026, 12, 15, 7, 30}));
  EXPECT_FALSE(output_.working_days->last_done.has_value());
  ASSERT_TRUE(report_.working_days.has_value());
  EXPECT_EQ(report_.working_days->next_due, output_.working_days->next_due);
}

TEST_P(RunFrameTest, RunStampFollowsTheHostsTimeFormat) {
  MarkDay("2026-12-15");
  const struct {
    platform::TimeSettings host;
    int hour, minute, second;
    const char* run_stamp;
  } cases[] = {
      {{":", true, false, "", "", false}, 8, 5, 9, "15122026080509"},
      {{":", false, false, "", "", false}, 8, 5, 9, "1512202680509"},
      {{":", false, true, "AM", "PM", false}, 20, 5, 9, "1512202680509PM"},
      {{".", true, true, "AM", "PM", true}, 0, 5, 9, "15122026AM120509"},
      {{"-", true, false, "", "", false}, 20, 5, 9, "1512202620-05-09"},  // another separator stays
      {{":", true, false, "", "", false}, 0, 0, 0, "15122026"},            // midnight: the date alone
  };
  for (const auto& c : cases) {
    time_settings_ = c.host;
    clock_.Set(2026, 12, 15, c.hour, c.minute, c.second);
    ForgetDay();
    auto form = MakeForm();
    form->FormShow();
    EXPECT_EQ(form->Report().StationFile().stem().string(), c.run_stamp);
    EXPECT_EQ(form->Report().StationFile().filename(), std::string(c.run_stamp) + ".txt");
  }
}

TEST_P(RunFrameTest, WeekendLogsTwoLinesAndTouchesNothing) {
  // Nothing may be reached: no database, no flag file.
  settings_.campaign.connection = "sqlite:no-such-campaign.db";
  settings_.station.connection = "sqlite:no-such-station.db";
  std::filesystem::remove(folder_ / "Flag.txt");
  for (int day : {19, 20}) {  // Saturday, Sunday
    clock_.Set(2026, 12, day);
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(report_.day.decision.path, FillPath::kDayOff);
    EXPECT_EQ(report_.day.control_tries, 0);
    EXPECT_TRUE(report_.ended.has_value());
  }
  EXPECT_EQ(LogLines().size(), 4u);
  EXPECT_TRUE(InfUntouched());
}

TEST_P(RunFrameTest, MissingRunLogFailsBeforeAnythingElse) {
  std::filesystem::remove(folder_ / "When.txt");
  MarkDay("2026-12-15");
  EXPECT_EQ(Run(), (folder_ / "When.txt").string() + ": File not found");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "When.txt"));
  EXPECT_TRUE(InfUntouched());
}

// Flag.txt is looked for before the day changes anything: Inf keeps its list.
TEST_P(RunFrameTest, MissingFlagFileFailsBeforeInfIsEmptied) {
  std::filesystem::remove(folder_ / "Flag.txt");
  MarkDay("2026-12-15");
  EXPECT_EQ(Run(), (folder_ / "Flag.txt").string() + ": File not found");
  EXPECT_EQ(InfPhones(), std::vector<std::string>{"left from yesterday"});
  EXPECT_EQ(LogLines().size(), 1u);  // no end line after a failure
  // The report holds what the run did up to the failure.
  EXPECT_EQ(report_.WeekDay(), platform::kTuesday);
  EXPECT_EQ(report_.day.control_tries, 0);
  EXPECT_EQ(report_.StationFile().stem().string(), "");
  EXPECT_EQ(report_.day.flag_read, std::nullopt);
  EXPECT_EQ(report_.day.decision.path, FillPath::kNotReached);
  EXPECT_EQ(report_.ended, std::nullopt);
}

TEST_P(RunFrameTest, UnknownFlagValuesFillNothingEndNormallyAndAreWarnedVisibly) {
  MarkDay("2026-12-15");
  const struct {
    const char* file;
    const char* shown;  // the value as the warning shows it
  } cases[] = {
      {"", R"("")"},
      {"0 ", R"("0\x20")"},
      {"1\t", R"("1\x09")"},
      {"01", R"("01")"},
      {"\xEF\xBB\xBF" "0\r\n", R"("\xEF\xBB\xBF0")"},  // a byte-order mark before the 0
      {"2\r\n0\r\n", R"("2")"},
  };
  for (const auto& c : cases) {
    WriteFile("Flag.txt", c.file);
    output_.warnings.clear();
    ForgetDay();
    EXPECT_EQ(Run(), "") << c.file;
    EXPECT_TRUE(StationFiles().empty()) << c.file;
    EXPECT_EQ(FileBytes(folder_ / "Flag.txt"), c.file);
    ASSERT_EQ(output_.warnings.size(), 1u) << c.file;
    EXPECT_EQ(output_.warnings[0], std::string("Flag.txt holds ") + c.shown +
                                       ", neither \"0\" nor \"1\": nothing added to the call list and nothing "
                                       "handed over (Inf is left empty)");
  }
  EXPECT_TRUE(campaign_.Rows("select user_id from lst_obz_cur_mnt").empty());
  EXPECT_EQ(LogLines().size(), 12u);
}

TEST_P(RunFrameTest, LastWorkingDayBeforeAWeekendTenthSaysSoInItsSummary) {
  const struct {
    int month, day;
    std::optional<int> weekend_tenth;
  } days[] = {{10, 8, std::nullopt}, {10, 9, platform::kSaturday}, {12, 9, std::nullopt}};
  for (const auto& day : days) {
    clock_.Set(2026, day.month, day.day);
    MarkDay(fmt::format("2026-{:02}-{:02}", day.month, day.day));
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(report_.tenth_off ? std::optional(report_.tenth_off->date.week_day) : std::nullopt, day.weekend_tenth)
        << day.month << "-" << day.day;
    const bool said = SummaryText(report_).find("the 10th falls on a Saturday: this month has no month start and no "
                                                "reset of the flag") != std::string::npos;
    EXPECT_EQ(said, day.weekend_tenth.has_value()) << SummaryText(report_);
  }
}

TEST_P(RunFrameTest, SecondRunInTheSameFolderFailsAtOnce) {
  const platform::FolderLock first_run(folder_.path());
  EXPECT_NE(Run().find("another dailyfill run holds the folder " + folder_.path().string()), std::string::npos);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(output_.started.empty());
  EXPECT_TRUE(InfUntouched());
}

TEST_P(RunFrameTest, MissingTableNamesTheDatabaseAndTheStatement) {
  campaign_.Execute("drop table ctrl_lst_obz");
  const std::string message = Run();
  EXPECT_NE(message.find("campaign database ("), std::string::npos) << message;
  EXPECT_NE(message.find("SQLQuery1"), std::string::npos) << message;
  EXPECT_NE(message.find("ctrl_lst_obz"), std::string::npos) << message;
  EXPECT_TRUE(InfUntouched());
}

TEST_P(RunFrameTest, MissingStationTableNamesTheStationDatabase) {
  MarkDay("2026-12-15");
  station_.Execute("drop table Inf");
  const std::string message = Run();
  EXPECT_NE(message.find("station database ("), std::string::npos) << message;
  EXPECT_NE(message.find("Query1"), std::string::npos) << message;
}

TEST_P(RunFrameTest, MoreRowsLeftOutThanAllowedFailTheRunOnlyOnceItIsComplete) {
  MarkDay("2026-12-15");
  WriteFile("Flag.txt", "1\r\n");
  if (campaign_.backend() == test_support::Backend::kPostgresOdbc) {
    campaign_.Execute("alter table lst_obz_cur_mnt alter column phone type varchar(40)");
  }
  campaign_.Execute(
      "insert into lst_obz_cur_mnt (user_id, phone) values "
      "(1, '79160000001'), (2, '7916\n0000002'), (3, '+7 (916) 123-45-67-89'), (4, '79160000004')");
  const struct {
    int max_left_out;
    const char* failure;
  } cases[] = {
      {2, ""},
      {1, "2 rows were left out of the hand-off to the station, more than max_left_out (1) of [station] allows"},
      {0, "2 rows were left out of the hand-off to the station, more than max_left_out (0) of [station] allows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_left_out);
    settings_.station.max_left_out = c.max_left_out;
    output_.warnings.clear();
    // A day of its own: no record, and no station file of the day before that its name would meet.
    ForgetDay();
    for (const auto& file : StationFiles()) std::filesystem::remove(file);
    EXPECT_EQ(Run(), c.failure);
    std::vector<std::string> expected{
        "user_id 2 left out of the hand-off to the station: phone \"7916\\x0A0000002\" holds a line break",
        "user_id 3 left out of the hand-off to the station: phone \"+7\\x20(916)\\x20123-45-67-89\" is "
        "longer than the 20 characters of Inf's phone field"};
    if (GetParam() == test_support::Backend::kMariadbAria) {
      expected.insert(expected.begin(), "Inf is not replaced atomically: Inf is a table of the Aria engine, which "
                                        "cannot roll back; the station may see a part of the list, and a failed "
                                        "hand-off leaves one");
    }
    EXPECT_EQ(output_.warnings, expected);
    // Handed over and logged as any run, whatever the verdict.
    EXPECT_TRUE(report_.ended.has_value());
    ASSERT_TRUE(report_.day.hand_off);
    EXPECT_EQ(report_.day.hand_off->rows, 2);
    EXPECT_EQ(report_.day.hand_off->rows_left_out, 2);
    EXPECT_EQ(InfPhones(), (std::vector<std::string>{"79160000001", "79160000004"}));
    EXPECT_EQ(FileBytes(report_.StationFile()), "79160000001\r\n79160000004\r\n");
    // Handing the same list over again gives the same verdict.
    clock_.Set(2026, 12, 15, 9);
    EXPECT_EQ(Run(&TForm1::ExportAgain), c.failure);
    ASSERT_TRUE(report_.exported);
    EXPECT_EQ(report_.exported->rows_left_out, 2);
    EXPECT_EQ(InfPhones(), (std::vector<std::string>{"79160000001", "79160000004"}));
    clock_.Set(2026, 12, 15);
  }
  EXPECT_EQ(LogLines().size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Backends, RunFrameTest, testing::ValuesIn(test_support::StationBackends()), BackendTestName);

// Runs that were killed in the middle of writing the station file or the flag leave temporary
// files; the next working-day run removes them, but never a file that a live run is still
// writing, and in the station folder, which other campaigns may share, only those of the station
// files its own day records name.
class RunLeftoversTest : public RunFixture {
 protected:
  RunLeftoversTest() : RunFixture(test_support::Backend::kSqlite) {}
};

TEST_F(RunLeftoversTest, KilledRunsFilesGoLiveRunsFilesAndOtherCampaignsFilesStay) {
  WriteFile("Flag.txt", "2\r\n");  // no fill and no export: only the cleanup touches the folders
  MarkDay("2026-12-15");
  DayRecord monday;
  monday.date = "14.12.2026";
  monday.started = "2026-12-14 08:30:00";
  monday.station_file = "14122026083000.txt";
  monday.done = "2026-12-14 08:31:00";
  monday.exit_status = 0;
  const struct {
    int day;
    bool removed;
  } cases[] = {
      {19, false},  // Saturday: the run touches nothing but its log
      {15, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    WriteDayRecord(folder_ / kDayRecordName, monday);
    clock_.Set(2026, 12, c.day);
    std::filesystem::path killed_station_file;
    std::filesystem::path killed_flag;
    std::filesystem::path other_campaigns_file;
    {
      test_support::WritingProcess station_writer(TEMPORARY_FILE_WRITER, folder_ / "station" / "14122026083000.txt");
      test_support::WritingProcess flag_writer(TEMPORARY_FILE_WRITER, folder_ / "Flag.txt");
      test_support::WritingProcess other_writer(TEMPORARY_FILE_WRITER, folder_ / "station" / "14122026083001.txt");
      killed_station_file = station_writer.file();
      killed_flag = flag_writer.file();
      other_campaigns_file = other_writer.file();
    }
    test_support::WritingProcess live(TEMPORARY_FILE_WRITER, folder_ / "station" / "15122026090000.txt");

    EXPECT_EQ(Run(), "");
    EXPECT_EQ(std::filesystem::exists(killed_station_file), !c.removed);
    EXPECT_EQ(std::filesystem::exists(killed_flag), !c.removed);
    EXPECT_TRUE(std::filesystem::exists(other_campaigns_file));
    EXPECT_TRUE(std::filesystem::exists(live.file()));
    EXPECT_EQ(FileBytes(folder_ / "Flag.txt"), "2\r\n");
    std::filesystem::remove(other_campaigns_file);
  }
}

TEST(RunFrameUnreachableTest, MissingSqliteFileIsNamedAndNeverCreated) {
  test_support::TempFolder folder;
  std::ofstream(folder / "When.txt").close();
  std::ofstream(folder / "Flag.txt") << "0\r\n";
  test_support::FakeClock clock(2026, 12, 15);
  RunSettings settings;
  settings.campaign.connection = "sqlite:campaign.db";
  TForm1 form(settings, {clock, {}, folder.path(), nullptr});
  // The station is logged in to before the wait; the campaign database at the wait's first count.
  EXPECT_EQ(test_support::FailureText([&] { form.FormShow(); }),
            "station database (sqlite:station.db): cannot connect: the database file " +
                (folder / "station.db").string() + " does not exist");
  EXPECT_FALSE(std::filesystem::exists(folder / "station.db"));
  test_support::TestDatabase station(test_support::Backend::kSqlite, folder.path(), "station");
  settings.station.connection = station.connection_string();
  std::filesystem::create_directory(folder / "station");
  settings.station.folder = "station";
  TForm1 second(settings, {clock, {}, folder.path(), nullptr});
  EXPECT_EQ(test_support::FailureText([&] { second.FormShow(); }),
            "campaign database (sqlite:campaign.db): SQLQuery1 cannot connect: the database file " +
                (folder / "campaign.db").string() + " does not exist");
  EXPECT_FALSE(std::filesystem::exists(folder / "campaign.db"));
}

}  // namespace
}  // namespace run
