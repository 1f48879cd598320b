// dailyfill check on a working folder and its two databases, on every backend: every item passes
// on a sound deployment and nothing changes; each fault fails its own item, and only it.

#include "app/check_command.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <iostream>
#include <optional>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "campaign_db/dialect.h"
#include "db/connection.h"
#include "platform/folder_lock.h"
#include "run/day_history.h"
#include "run/day_record.h"
#include "run/run_fixture.h"
#include "support/fake_clock.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace app {
namespace {

using test_support::AllBackends;
using test_support::Backend;

// Runs dailyfill check against the fixture's folder and databases and keeps what it printed. Each
// test calls Check after setting up a fault, then reads `lines_` through FailedLines or by
// searching for a line.
class CheckTest : public run::RunFixture {
 protected:
  // A deployment always has a settings file; the check reads the settings from `settings_`.
  explicit CheckTest(Backend backend) : RunFixture(backend) { WriteFile("dailyfill.ini", ""); }

  // Runs the check; its lines are then in `lines_`.
  int Check() {
    std::ostringstream out;
    // The location names the folder's own dailyfill.ini as the settings file and as the only place
    // looked at, so the check reports on the file the constructor wrote.
    const SettingsLocation location{folder_ / "dailyfill.ini", {folder_ / "dailyfill.ini"}, false, true};
    // The tests expect status 0 when no item fails and 1 when one does; a "warn" line leaves it at
    // 0.
    const int status = RunCheck({settings_, location, folder_.path(), clock_, nullptr}, out);
    lines_ = out.str();
    return status;
  }
  // Counts only lines that begin with "FAIL" (rfind at 0 is a prefix test); "ok" and "warn" lines
  // are not counted.
  int FailedLines() const {
    int failed = 0;
    std::istringstream in(lines_);
    for (std::string line; std::getline(in, line);) failed += line.rfind("FAIL", 0) == 0 ? 1 : 0;
    return failed;
  }

  // Overwritten by each Check, so it always holds the last run's output.
  std::string lines_;
};

class CheckBackendTest : public CheckTest, public testing::WithParamInterface<Backend> {
 protected:
  // GetParam is already available while the base is built, so the backend picks the databases
  // before any test body runs.
  CheckBackendTest() : CheckTest(GetParam()) {}
};

TEST_P(CheckBackendTest, SoundDeploymentPassesAndStaysUnchanged) {
  AddUsers("lst_obz_cur_mnt_prev", 1, 30);
  AddUsers("lst_obz_cur_mnt", 1, 10);
  MarkDay("2026-12-15");
  // Taken before the check and compared after it, to show the check changed no file and no table.
  const std::string before = Snapshot();
  EXPECT_EQ(Check(), 0) << lines_;
  EXPECT_EQ(FailedLines(), 0) << lines_;
  EXPECT_EQ(Snapshot(), before) << "check changed a file or a table";
  // Items that must each appear somewhere in the output, not only as failures being absent.
  for (const char* item : {"campaign table lst_obz_complete (user_id, deb_status)", "station table Inf",
                           "station table Inf replacement: in one transaction",
                           "takes a new file", "can be appended to", "\"0\": first pass"}) {
    EXPECT_NE(lines_.find(item), std::string::npos) << item << " in\n" << lines_;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CheckBackendTest, testing::ValuesIn(AllBackends()), test_support::BackendTestName);

// What a fault may change before the check.
struct Deployment {
  // References into the fixture, so a fault's lambda changes the same folder, databases and
  // settings that the following Check reads.
  test_support::TempFolder& folder;
  test_support::TestDatabase& campaign;
  test_support::TestDatabase& station;
  run::RunSettings& settings;

  void Write(const std::string& name, const std::string& content) const {
    // Binary mode keeps bytes such as "\r\n" or a byte order mark exactly as given.
    std::ofstream(folder / name, std::ios::binary) << content;
  }
};

struct FaultCase {
  const char* name;
  std::function<void(const Deployment&)> make_fault;
  // Matched only after a newline, so it can never be the first line of the output.
  const char* failed_item;  // the start of the one line that fails
  const char* reason;       // a part of its reason
};

// Lets gtest print a case by its name; the std::function member has nothing printable.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class CheckFaultTest : public CheckTest, public testing::WithParamInterface<std::tuple<Backend, FaultCase>> {
 protected:
  CheckFaultTest() : CheckTest(std::get<0>(GetParam())) {}
};

const FaultCase kFaults[] = {
    {"InfColumnMissing",
     [](const Deployment& d) {
       // Inf is rebuilt without the "Резерв" column, and the expected reason names that column.
       d.station.Execute("drop table Inf");
       d.station.Execute(
           "create table Inf (\"Набор(Да/Нет)\" varchar(1), \"Телефон1 (#)\" varchar(20), \"Результат\" varchar(40))");
     },
     "FAIL  station table Inf", "Резерв"},
    {"InfPhoneFieldNumeric",
     [](const Deployment& d) {
       d.station.Execute("drop table Inf");
       // Every column is present, but the phone column is numeric, which fails the type test
       // rather than the presence test.
       d.station.Execute("create table Inf (\"Набор(Да/Нет)\" varchar(1), \"Телефон1 (#)\" bigint, \"Резерв\" "
                         "varchar(40), \"Результат\" varchar(40))");
     },
     "FAIL  station table Inf", "not of a character type"},
    {"TableMissing", [](const Deployment& d) { d.campaign.Execute("drop table lst_obz_cur_mnt_all"); },
     "FAIL  campaign table lst_obz_cur_mnt_all", "lst_obz_cur_mnt_all"},
    {"StationFolderUnwritable",
     [](const Deployment& d) {
       // A regular file now sits where the station folder was, so no new file can be created
       // there.
       std::filesystem::remove(d.folder / "station");
       d.Write("station", "a file where the folder should be");
     },
     "FAIL  station folder", "cannot create a file in it"},
    {"FlagWithAByteOrderMark", [](const Deployment& d) { d.Write("Flag.txt", "\xEF\xBB\xBF" "1\r\n"); },
     "FAIL  phase flag", "\"\\xEF\\xBB\\xBF1\" is neither \"0\" nor \"1\""},
    {"FlagMissing", [](const Deployment& d) { std::filesystem::remove(d.folder / "Flag.txt"); }, "FAIL  phase flag",
     "File not found"},
    {"RunLogMissing", [](const Deployment& d) { std::filesystem::remove(d.folder / "When.txt"); }, "FAIL  run log",
     "File not found"},
    {"CampaignDatabaseUnreachable",
     [](const Deployment& d) {
       d.settings.campaign.connection = "odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Uid=u;Pwd=hunter2";
     },
     "FAIL  campaign database (odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Uid=u;Pwd=***)",
     "cannot connect"},
    {"StationDatabaseMissing", [](const Deployment& d) { d.settings.station.connection = "sqlite:absent.db"; },
     "FAIL  station database (sqlite:absent.db)", "absent.db"},
};

TEST_P(CheckFaultTest, FailsTheItemAndNamesIt) {
  const FaultCase& fault = std::get<1>(GetParam());
  // Each fault changes the deployment before the check, never during it.
  fault.make_fault({folder_, campaign_, station_, settings_});
  EXPECT_EQ(Check(), 1);
  // The leading "\n" anchors the item to the start of a line.
  const std::size_t line = lines_.find(std::string("\n") + fault.failed_item);
  ASSERT_NE(line, std::string::npos) << lines_;
  // Takes the failed line up to its newline; if it is the last line without one, the length is
  // huge and substr takes the rest.
  const std::string failed = lines_.substr(line + 1, lines_.find('\n', line + 1) - line - 1);
  EXPECT_NE(failed.find(fault.reason), std::string::npos) << failed;
  // The item, a database's label among them, is said once.
  const std::size_t mark = std::string("FAIL  ").size();
  const std::string item = std::string(fault.failed_item).substr(mark);
  // The search starts after the item's own place at offset 6, so only a second mention fails. For
  // example, the database label must not be repeated in the reason.
  EXPECT_EQ(failed.find(item, mark + 1), std::string::npos) << failed;
  EXPECT_EQ(FailedLines(), 1) << lines_;
  EXPECT_EQ(lines_.find("hunter2"), std::string::npos) << lines_;
}

// Every backend paired with every fault; a test is named like "<backend>_TableMissing".
INSTANTIATE_TEST_SUITE_P(Faults, CheckFaultTest, testing::Combine(testing::ValuesIn(AllBackends()), testing::ValuesIn(kFaults)),
                         [](const testing::TestParamInfo<std::tuple<Backend, FaultCase>>& info) {
                           return test_support::BackendName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

class CheckSqliteTest : public CheckTest {
 protected:
  CheckSqliteTest() : CheckTest(Backend::kSqlite) {}
};

TEST_F(CheckSqliteTest, SaysWhetherARunHoldsTheFolderWithoutTakingIt) {
  EXPECT_EQ(Check(), 0) << lines_;
  EXPECT_NE(lines_.find("no run holds it now"), std::string::npos) << lines_;
  {
    // While this lock is held, the check must still pass: a run holding the folder is reported,
    // not failed.
    const platform::FolderLock run(folder_.path(), "filling");
    EXPECT_EQ(Check(), 0) << lines_;
#ifdef _WIN32
    // wine does not show one process's byte-range lock to another open of the file.
    const bool visible = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
#else
    const bool visible = true;
#endif
    // Under wine the lock cannot be seen by another open, so only the status is checked there.
    if (visible) {
      EXPECT_NE(lines_.find("a run holds it now: process "), std::string::npos) << lines_;
    }
  }
  // The check took nothing: a run takes the folder at once.
  EXPECT_NO_THROW(platform::FolderLock(folder_.path()));
}

#ifndef _WIN32
TEST_F(CheckSqliteTest, WarnsWhenOthersMayReadThePasswords) {
  // A section is written so the file is not empty when its access is judged.
  WriteFile("dailyfill.ini", "[campaign]\n");
  using std::filesystem::perms;
  const perms owner = perms::owner_read | perms::owner_write;
  const struct {
    const char* name;
    perms mode;
    bool other_group;
    bool warned;
  } cases[] = {
      {"the owner alone", owner, false, false},
#ifdef _WIN32
      {"the group", owner | perms::group_read, false, true},
#else
      // As the package installs it: root:dailyfill 0640, checked as dailyfill.
      {"the owner and the group of the account checking", owner | perms::group_read, false, false},
      {"another group", owner | perms::group_read, true, true},
#endif
      {"others", owner | perms::others_read, false, true},
  };
  for (const auto& c : cases) {
#ifndef _WIN32
    // Giving a file to a group the account is not in needs root, so those cases are skipped
    // otherwise.
    if (c.other_group && geteuid() != 0) {
      std::cout << c.name << ": left out, giving a file to another group needs root\n";
      continue;
    }
    // An owner of -1 leaves the owner unchanged; the group becomes the effective group, or the
    // next group id for a group the account is not in.
    ASSERT_EQ(chown((folder_ / "dailyfill.ini").c_str(), static_cast<uid_t>(-1), c.other_group ? getegid() + 1 : getegid()), 0);
#endif
    std::filesystem::permissions(folder_ / "dailyfill.ini", c.mode);
    // Wide access only warns, so the status stays 0 in every case.
    EXPECT_EQ(Check(), 0) << lines_;
    EXPECT_EQ(lines_.find("warn  settings file access") != std::string::npos, c.warned) << c.name << "\n" << lines_;
  }
}

// Where the settings come from is the first line; with no settings file anywhere, the check
// fails naming every place it looked at.
TEST_F(CheckSqliteTest, SaysWhichSettingsFileAndFailsWithoutOne) {
  WriteFile("dailyfill.ini", "[campaign]\n");
  // Searched in this order; the first place that holds a file wins.
  const std::vector<std::filesystem::path> places = {folder_ / "dailyfill.ini", folder_ / "etc" / "dailyfill.ini"};
  const auto check = [&] {
    std::ostringstream out;
    const int status =
        RunCheck({settings_, LocateSettings(folder_.path(), std::nullopt, places), folder_.path(), clock_, nullptr}, out);
    lines_ = out.str();
    return status;
  };
  EXPECT_EQ(check(), 0) << lines_;
  // The first output line names the file found and the list of places it was chosen from.
  EXPECT_TRUE(lines_.starts_with("ok    settings: " + places[0].string() + " (the first there of ")) << lines_;

  std::filesystem::create_directory(folder_ / "etc");
  // With the first place empty, the second place is the one reported.
  std::filesystem::rename(places[0], places[1]);
  EXPECT_EQ(check(), 0) << lines_;
  EXPECT_TRUE(lines_.starts_with("ok    settings: " + places[1].string())) << lines_;

  std::filesystem::remove(places[1]);
  // With neither place holding a file, the check fails, and its first line names both places in
  // search order.
  EXPECT_EQ(check(), 1) << lines_;
  EXPECT_TRUE(lines_.starts_with("FAIL  settings: no settings file: looked at " + places[0].string() + ", " +
                                 places[1].string() + "\n"))
      << lines_;
  EXPECT_EQ(FailedLines(), 1) << lines_;
}

// The [report] files: a regular file or none, in a folder that takes a new file.
TEST_F(CheckSqliteTest, ChecksTheMetricsAndLogFiles) {
  // Relative paths are expected to resolve against the working folder, as the expected lines show.
  settings_.report.metrics_file = "metrics/run.prom";
  settings_.report.log_file = "run.log";
  EXPECT_EQ(Check(), 1) << lines_;
  EXPECT_NE(lines_.find("FAIL  metrics file " + (folder_ / "metrics" / "run.prom").string() +
                        ": its folder takes no new file"),
            std::string::npos)
      << lines_;
  // A missing log file is acceptable as long as its folder can take a new file.
  EXPECT_NE(lines_.find("ok    log file " + (folder_ / "run.log").string() + ": none yet; its folder takes a new file"),
            std::string::npos)
      << lines_;

  std::filesystem::create_directory(folder_ / "metrics");
  WriteFile("run.log", "");
  EXPECT_EQ(Check(), 0) << lines_;
  EXPECT_NE(lines_.find("ok    log file " + (folder_ / "run.log").string() + ": a regular file"), std::string::npos)
      << lines_;

  // A folder at the metrics file's path fails even though its parent now exists.
  std::filesystem::create_directory(folder_ / "metrics" / "run.prom");
  EXPECT_EQ(Check(), 1) << lines_;
  EXPECT_NE(lines_.find("FAIL  metrics file " + (folder_ / "metrics" / "run.prom").string() +
                        ": a folder, not a regular file"),
            std::string::npos)
      << lines_;
  EXPECT_EQ(FailedLines(), 1) << lines_;
}
#endif

}  // namespace

namespace {

// The campaign statements as the run sends them to SQLite, with the limit and the completion
// filter lines they get on a working day.
std::vector<std::string> CampaignStatements() {
  std::vector<std::string> texts;
  // The control count is built for the date of the fixture's day; both texts are rewritten to
  // SQLite as a run sends them.
  for (const std::string& text : {campaign_db::ControlCountText("15.12.2026"), std::string(campaign_db::kPurgeText)}) {
    texts.push_back(campaign_db::RewriteForDialect(text, campaign_db::Dialect::kSqlite));
  }
  // Taken by value, so changing the limit and filter lines does not touch the statement texts
  // themselves.
  for (campaign_db::Lines lines : {campaign_db::RemainingCountText(), campaign_db::MonthStartInsertText(),
                                   campaign_db::PreviousListInsertText(), campaign_db::FullListInsertText()}) {
    // Only statements long enough to have a completion filter line get the working day's limit and
    // filter; shorter ones are sent unchanged.
    if (lines.size() > campaign_db::kCompletionFilterLine) {
      lines[campaign_db::kLimitLine] = campaign_db::ListLimitLine(6000);
      lines[campaign_db::kCompletionFilterLine] = campaign_db::kCompletionFilter;
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    texts.push_back(campaign_db::RewriteForDialect(text, campaign_db::Dialect::kSqlite));
  }
  return texts;
}

// check asks for the tables and columns the statements use: each statement runs on a database of
// those alone, and each column it asks for is one a statement names.
TEST(CheckedCampaignTablesTest, AreThoseTheStatementsUse) {
  test_support::TempFolder folder;
  std::ofstream(folder / "campaign.db", std::ios::binary).close();  // an empty file is an empty database
  const std::unique_ptr<db::Connection> connection = db::Connect("sqlite:campaign.db", folder.path());
  for (const CheckedTable& table : CheckedCampaignTables()) {
    std::string columns;
    for (const std::string& column : table.columns) columns += (columns.empty() ? "" : ", ") + column;
    // Columns are given without types, which SQLite accepts, so the database holds nothing but the
    // checked names.
    connection->Execute(fmt::format("create table {} ({})", table.table, columns));
  }
  const std::vector<std::string> statements = CampaignStatements();
  std::string all;
  for (const std::string& statement : statements) {
    // A table or column a statement uses but the checked list lacks makes that statement throw
    // here.
    EXPECT_NO_THROW(connection->Execute(statement)) << statement;
    all += statement;
  }
  for (const CheckedTable& table : CheckedCampaignTables()) {
    for (const std::string& column : table.columns) {
      // A plain substring search: a column counts as used if its name appears anywhere in the text
      // of any statement.
      EXPECT_NE(all.find(column), std::string::npos) << table.table << "." << column << " is used by no statement";
    }
  }
}

// A calendar is read whole or not at all: over 1 MiB, or with a date that names no day, its line
// fails naming the file once, then the line and what is wrong.
TEST_F(CheckSqliteTest, FailsACalendarItCannotRead) {
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"larger than any calendar", std::string(1024 * 1024, '#') + "\n2026-12-19 working\n",
       "larger than 1 MiB: not a calendar"},
      {"a date of no day", "2027-01-01 New Year\n2027-02-29 Leap day\n", "line 2: \"2027-02-29\" names no day"},
  };
  // The calendar name is relative, so the file is looked for in the working folder, as the
  // expected line shows.
  settings_.calendar.file = "holidays.txt";
  for (const auto& c : cases) {
    WriteFile("holidays.txt", c.text);
    EXPECT_EQ(Check(), 1) << c.name;
    // Bounded by newlines on both sides, so the whole line must match, with the file named once
    // before the reason.
    EXPECT_NE(lines_.find("\nFAIL  calendar " + (folder_ / "holidays.txt").string() + ": " + c.reason + "\n"),
              std::string::npos)
        << c.name << "\n" << lines_;
  }
}

// The history of days: the lines a run can read, those it sets aside and the days dated after
// today, a warning and never a failure (the runs go on without it); check leaves it as it was.
TEST(CheckHistoryTest, SaysWhatTheHistoryHolds) {
  // CheckTest's constructor is protected and gtest's TestBody is abstract, so this local class
  // with an empty body and re-exported members lets a plain TEST build the fixture.
  class Sqlite : public CheckTest {
   public:
    Sqlite() : CheckTest(Backend::kSqlite) {}
    void TestBody() override {}
    using CheckTest::Check;
    using CheckTest::folder_;
    using CheckTest::lines_;
  } check;
  const std::filesystem::path file = check.folder_ / run::kHistoryName;
  // Only the date changes between days; the start time stays fixed.
  const auto day = [](const char* date) {
    run::DayRecord record;
    record.date = date;
    record.started = "2026-12-14 07:30:00";
    return record;
  };
  const std::string history = run::HistoryText({day("11.12.2026"), day("14.12.2026")});
  const struct {
    const char* name;
    // An empty text means no history file is written at all.
    std::string text;  // none where empty
    const char* line;
  } cases[] = {
      {"none yet", "", "ok    history of days {}: none yet"},
      {"sound", history, "ok    history of days {}: 2 lines readable\n"},
      {"a line damaged", history + "\x01\xFF\n",
       "warn  history of days {0}: 2 lines readable; 1 line the next run that adds a day sets aside, keeping the "
       "whole file as {0}.damaged-20261215 ({0}:5: 1 field where the header names 16)\n"},
      {"a day dated ahead", run::HistoryText({day("14.12.2026"), day("01.06.2028")}),
       "warn  history of days {}: 2 lines readable; the history of days holds 1 day dated after today, 15.12.2026 "
       "(01.06.2028): written under a clock set ahead"},
      {"larger than any history", history + std::string(16 * 1024 * 1024, '#'),
       "warn  history of days {0}: cannot read the history of days {0}: larger than 16 MiB: not a history of days"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    if (!c.text.empty()) std::ofstream(file, std::ios::binary) << c.text;
    EXPECT_EQ(check.Check(), 0) << check.lines_;
    // The history path replaces "{}" or "{0}" in the expected line; fmt::runtime is needed because
    // the format is not a constant.
    EXPECT_NE(check.lines_.find(fmt::format(fmt::runtime(c.line), file.string())), std::string::npos) << check.lines_;
    if (!c.text.empty()) {
      // The check reads the history but never rewrites it.
      EXPECT_EQ(test_support::FileBytes(file), c.text);
    }
    // The check never makes the damaged copy that a run would make, whatever state the history is
    // in.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged-20261215"));
  }
}

// An earlier day whose fill committed and whose list never reached the station is a warning,
// saying what the next start will do about it.
TEST(CheckDayRecordTest, AnEarlierUnfinishedDayIsWarned) {
  class Sqlite : public CheckTest {
   public:
    Sqlite() : CheckTest(Backend::kSqlite) {}
    void TestBody() override {}
    using CheckTest::Check;
    using CheckTest::folder_;
    using CheckTest::lines_;
  } check;
  run::DayRecord monday;
  monday.date = "14.12.2026";
  monday.started = "2026-12-14 07:30:00";
  monday.flag_read = "0";
  monday.decision.path = run::FillPath::kFirstPass;
  // The fill was sent and committed, yet the day ended with status 1: the state the warning
  // describes.
  monday.fill_sent = monday.fill_committed = "2026-12-14 07:31:00";
  monday.exit_status = 1;
  monday.failure = "the station folder takes no new file";
  run::WriteDayRecord(check.folder_ / run::kDayRecordName, monday);
  // The status is not tested; a warning must not be raised to a failure, and only the text matters
  // here.
  check.Check();
  EXPECT_NE(check.lines_.find("warn  day record " + (check.folder_ / run::kDayRecordName).string() +
                              ": last day 14.12.2026, not done: the day 14.12.2026 stopped after its fill committed"),
            std::string::npos)
      << check.lines_;
  // The warning must also say what the next start will do about that day.
  EXPECT_NE(check.lines_.find("decides its switch after its own control mark"), std::string::npos) << check.lines_;
}

}  // namespace
}  // namespace app
