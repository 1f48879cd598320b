// The program as the scheduler starts it: command line, settings file, exit status and the
// failure report on stderr.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/folder_lock_record.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

#ifdef _WIN32
#include <windows.h>
#include <winver.h>

#include "platform/wide_text_windows.h"
#endif

#ifndef _WIN32
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/own_postgres.h"
#include "support/tcp_relay.h"
#endif

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Text written to the standard streams ends its lines as the platform does.
#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

// Runs that reach the databases need a working day, which these tests get from faketime.
#define SKIP_WITHOUT_FAKETIME()                     \
  if (!test_support::ChildProcess::CanFakeTime()) \
  GTEST_SKIP() << "needs faketime for a working day, which runs under wine but not on Windows itself"

// Starts the program in `folder` (under faketime at `fake_time` when it is not empty).
std::unique_ptr<test_support::ChildProcess> Start(const std::filesystem::path& folder, std::vector<std::string> args,
                                                  const std::string& fake_time = "") {
  args.insert(args.begin(), DAILYFILL_BINARY);
  return std::make_unique<test_support::ChildProcess>(args, folder, folder / "stdout.txt", folder / "stderr.txt",
                                                      fake_time);
}

Outcome Wait(test_support::ChildProcess& program, const std::filesystem::path& folder) {
  const int status = program.Wait();
  return {status, test_support::FileBytes(folder / "stdout.txt"), test_support::FileBytes(folder / "stderr.txt")};
}

Outcome RunProgram(const std::filesystem::path& folder, std::vector<std::string> args, const std::string& fake_time = "") {
  return Wait(*Start(folder, std::move(args), fake_time), folder);
}

class ProgramTest : public testing::Test {
 protected:
  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }
  test_support::TempFolder folder_;
};

TEST_F(ProgramTest, HelpAndVersion) {
  const Outcome help = RunProgram(folder_.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"--config", "--verbose", "--quiet", "export", "[campaign]", "poll_seconds", "wait_limit = 23h", "[station]",
                           "folder", "max_left_out = 100", "insert_mode", "[report]", "log_file", "Exit status"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  const Outcome version = RunProgram(folder_.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("dailyfill " DAILYFILL_VERSION " (")) << version.out;
}

#ifdef _WIN32
// The version resource, read as Windows reads it for the file's properties, names the version
// --version prints: as numbers (major.minor.patch.0) and in its text.
TEST_F(ProgramTest, VersionResourceNamesTheVersion) {
  const std::wstring program = std::filesystem::path(DAILYFILL_BINARY).wstring();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_NE(size, 0u) << DAILYFILL_BINARY << " has no version resource";
  std::vector<char> resource(size);
  ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, size, resource.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(resource.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  const auto numbers = [](DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) + "." +
           std::to_string(LOWORD(low));
  };
  EXPECT_EQ(numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), DAILYFILL_VERSION ".0");
  EXPECT_EQ(numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), DAILYFILL_VERSION ".0");

  const std::pair<const wchar_t*, std::string> texts[] = {
      {L"FileVersion", DAILYFILL_VERSION},
      {L"ProductVersion", DAILYFILL_VERSION},
      {L"ProductName", "dailyfill"},
      {L"OriginalFilename", "dailyfill.exe"},
  };
  for (const auto& [name, expected] : texts) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    ASSERT_TRUE(::VerQueryValueW(resource.data(), query.c_str(), &value, &length)) << platform::Utf8FromWide(name);
    EXPECT_EQ(platform::Utf8FromWide(static_cast<const wchar_t*>(value)), expected) << platform::Utf8FromWide(name);
  }
}
#endif

TEST_F(ProgramTest, InvalidCommandLineOrSettingsExitWith2) {
  EXPECT_EQ(RunProgram(folder_.path(), {"--no-such-option"}).status, 2);
  const Outcome boot_export = RunProgram(folder_.path(), {"export", "--if-due-at-boot"});
  EXPECT_EQ(boot_export.status, 2);
  EXPECT_EQ(boot_export.err, "dailyfill: --if-due-at-boot is for the daily run, not for export." + std::string(kLineEnd));
  // --config must name a regular file: not a missing one, not a folder, not an empty name (which
  // would be the working directory itself).
  std::filesystem::create_directory(folder_ / "folder.ini");
  for (const char* config : {"missing.ini", "folder.ini", ""}) {
    const Outcome refused = RunProgram(folder_.path(), {"--config", config});
    EXPECT_EQ(refused.status, 2) << config;
    EXPECT_NE(refused.err.find("settings file"), std::string::npos) << refused.err;
  }
  WriteFile("range.ini", "[station]\nmax_left_out = 5\n\n[campaign]\nfetch_rows = 2000000000\n");
  const Outcome out_of_range = RunProgram(folder_.path(), {"--config", "range.ini"});
  EXPECT_EQ(out_of_range.status, 2);
  EXPECT_EQ(out_of_range.err, "dailyfill: " + (folder_ / "range.ini").string() +
                                  ":5: fetch_rows must be a whole number from 1 to 10000, not '2000000000'" +
                                  kLineEnd);

  WriteFile("dailyfill.ini", "[campaign]\nconnection = odbc:DSN=x;PWD=hunter2\npoll_second = 5\n");
  const Outcome bad = RunProgram(folder_.path(), {});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "dailyfill: " + (folder_ / "dailyfill.ini").string() +
                         ":3: unknown key 'poll_second' in [campaign]." + kLineEnd);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "When.txt"));
}

// A report file that is one of the job's own files: a run and an export refuse with exit 2 before
// they write anything, naming the settings file and both files.
TEST_F(ProgramTest, ReportFileThatIsOneOfTheJobsOwnFilesRefusesWith2) {
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
  WriteFile("dailyfill.ini", "[report]\nmetrics_file = Flag.txt\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"export"}}) {
    const Outcome refused = RunProgram(folder_.path(), args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "dailyfill: " + (folder_ / "dailyfill.ini").string() + ": [report] metrics_file names " +
                               (folder_ / "Flag.txt").string() +
                               ", the phase flag Flag.txt: every run would overwrite or add to it; name a file of "
                               "its own." + kLineEnd);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(test_support::FileBytes(folder_ / "Flag.txt"), "0\r\n");
    EXPECT_EQ(test_support::FileBytes(folder_ / "When.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "dailyfill.lock"));
  }
}

TEST_F(ProgramTest, FailedRunReportsOnStderrAndExitsWith1) {
  SKIP_WITHOUT_FAKETIME();
  // A working day, so the run would go for the databases; no When.txt and no Flag.txt: no
  // working folder, so it fails at once, saying where to run.
  const Outcome failed = RunProgram(folder_.path(), {}, "2026-12-15 08:30:00");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "dailyfill: " + (folder_ / "When.txt").string() + ": File not found. " +
                            folder_.path().string() +
                            " is no working folder: it has no When.txt; run dailyfill in the job's working folder "
                            "(where its When.txt and Flag.txt are), as the account that runs the job." +
                            kLineEnd);
}

TEST_F(ProgramTest, UnreachableDatabaseAtTheWaitLimitIsAFailureNamingIt) {
  SKIP_WITHOUT_FAKETIME();
  // A server that cannot be reached is waited for, up to the wait limit; a last try that still
  // cannot reach it is a fault to mend (exit 1), not a control mark that did not come (exit 3).
  // The station is checked before the wait: it is there.
  test_support::TestDatabase station(test_support::Backend::kSqlite, folder_.path(), "station");
  std::filesystem::create_directory(folder_ / "station");
  WriteFile("Flag.txt", "0\r\n");
  for (const char* server : {"Server=127.0.0.1;Port=1", "Server=no-such-host.invalid;Port=5432"}) {
    WriteFile("When.txt", "");
    WriteFile("Flag.txt", "0\r\n");
    const std::string connection = std::string("odbc:Driver={PostgreSQL Unicode};") + server + ";Uid=u;Pwd=";
    WriteFile("dailyfill.ini",
              "[campaign]\nconnection = " + connection + "hunter2\nwait_limit = 2s\n[station]\nfolder = station\n");
    const Outcome failed = RunProgram(folder_.path(), {}, "2026-12-15 08:30:00");
    EXPECT_EQ(failed.status, 1) << server;
    EXPECT_EQ(failed.err.find("the control mark did not come"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("\ndailyfill: campaign database (" + connection + "***)"), std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("; the control wait gave up, its last try unable to reach the database: waited 0h00m02s "
                              "for the control mark of 15.12.2026"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(failed.err.find("hunter2"), std::string::npos) << failed.err;
  }
}

TEST_F(ProgramTest, RowsTheStationCannotTakeAreWarnedAndTooManyOfThemExitWith1) {
  SKIP_WITHOUT_FAKETIME();
  WriteFile("When.txt", "");
  std::filesystem::create_directory(folder_ / "station");
  test_support::TestDatabase campaign(test_support::Backend::kSqlite, folder_.path(), "campaign");
  test_support::TestDatabase station(test_support::Backend::kSqlite, folder_.path(), "station");
  campaign.Execute("insert into ctrl_lst_obz (date_update) values ('2026-12-15 05:00:00')");
  campaign.Execute(
      "insert into lst_obz_cur_mnt (user_id, phone) values (1, 79160000001), (2, '7916\n0000002'), "
      "(3, '\xE2\x98\x8E 79160000003'), (4, 79160000004)");
  const std::string warnings =
      std::string("dailyfill: warning: user_id 2 left out of the hand-off to the station: phone "
                  "\"7916\\x0A0000002\" holds a line break.") +
      kLineEnd +
      "dailyfill: warning: user_id 3 left out of the hand-off to the station: phone "
      "\"\\xE2\\x98\\x8E\\x2079160000003\" is not UTF-8 or has a character Windows-1251 lacks." +
      kLineEnd;
  const struct {
    const char* max_left_out;
    int status;
    std::string failure;
  } cases[] = {
      {"2", 0, ""},
      {"1", 1,
       std::string("dailyfill: 2 rows were left out of the hand-off to the station, more than max_left_out (1) of "
                   "[station] allows.") +
           kLineEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_left_out);
    WriteFile("Flag.txt", "1\r\n");
    // Each case a day of its own: the day record would make the second start do nothing, and
    // the first's station file of the same name would be another run's.
    std::filesystem::remove(folder_ / "dailyfill.day");
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "station")) std::filesystem::remove(entry);
    WriteFile("dailyfill.ini", std::string("[station]\nfolder = station\nmax_left_out = ") + c.max_left_out + "\n");
    const Outcome outcome = RunProgram(folder_.path(), {}, "2026-12-15 08:30:00");
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, warnings + c.failure);
  }
  // Both runs completed, the one that failed included.
  const std::string log = test_support::FileBytes(folder_ / "When.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
  std::vector<std::string> station_files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "station")) {
    station_files.push_back(test_support::FileBytes(entry.path()));
  }
  EXPECT_FALSE(station_files.empty());
  for (const std::string& file : station_files) EXPECT_EQ(file, "79160000001\r\n79160000004\r\n");
}

TEST_F(ProgramTest, SecondRunInTheFolderFailsWhileTheFirstWaits) {
  SKIP_WITHOUT_FAKETIME();
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
  // The station folder named, as the default one is a drive of the station's hosts on Windows: a
  // run that finds no station folder fails before its wait and gives up the lock.
  WriteFile("dailyfill.ini", "[station]\nfolder = station\n");
  std::filesystem::create_directory(folder_ / "station");
  // The first run waits for a control mark that never comes.
  test_support::TestDatabase campaign(test_support::Backend::kSqlite, folder_.path(), "campaign");
  test_support::TestDatabase station(test_support::Backend::kSqlite, folder_.path(), "station");
  test_support::TempFolder second_output;
  const auto first = Start(folder_.path(), {}, "2026-12-15 08:30:00");
  // The second run starts once the first holds the lock and waits, as its line in the lock file
  // says (read directly: a held lock keeps no reader off on Linux, nor under wine, where this runs).
  const std::filesystem::path lock_file = platform::FolderLockFile(folder_.path());
  const auto waiting = [&] {
    return std::filesystem::exists(lock_file) &&
           test_support::FileBytes(lock_file).find(": waiting for the control mark of 15.12.2026") != std::string::npos;
  };
  for (int i = 0; i < 400 && !waiting() && first->Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(waiting()) << "the first run did not reach its wait: " << test_support::FileBytes(folder_ / "stderr.txt");

  test_support::ChildProcess second({DAILYFILL_BINARY}, folder_.path(), second_output / "stdout.txt",
                                    second_output / "stderr.txt");
  EXPECT_EQ(second.Wait(), 1);
  const std::string refusal = test_support::FileBytes(second_output / "stderr.txt");
  EXPECT_NE(refusal.find("another dailyfill run holds the folder"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(": waiting for the control mark of 15.12.2026)"), std::string::npos) << refusal;
  const std::string log = test_support::FileBytes(folder_ / "When.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  // The first run is still waiting, untouched.
  EXPECT_TRUE(first->Running());
}

// A run killed in the middle of the hand-off: a transactional Inf keeps what it held when the export
// began (nothing: the run empties it before the fill), none of the new list; one that cannot roll
// back keeps the part of the new list the store took, and the run said so before it began.
TEST_F(ProgramTest, RunKilledDuringTheExportLeavesInfAsTheStoreAllows) {
  SKIP_WITHOUT_FAKETIME();
  const struct {
    test_support::Backend station;
    bool keeps_list_at_export_start;
  } cases[] = {{test_support::Backend::kMariadbInnodb, true}, {test_support::Backend::kMariadbAria, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(test_support::BackendName(c.station));
    test_support::TempFolder folder;
    test_support::TestDatabase campaign(test_support::Backend::kSqlite, folder.path(), "campaign");
    test_support::TestDatabase station(c.station, folder.path(), "station");
    // A list long enough for the export to take a while, and above the day's limit: the second
    // pass (flag "1") adds nothing to it.
    campaign.Execute("insert into ctrl_lst_obz (date_update) values ('2026-12-15 05:00:00')");
    campaign.Execute(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000) "
        "insert into lst_obz_cur_mnt (user_id, phone) select i, 79160000000 + i from n");
    std::ofstream(folder / "dailyfill.ini", std::ios::binary)
        << "[campaign]\nconnection = " << campaign.connection_string() << "\n[station]\nconnection = "
        << station.connection_string() << "\nfolder = station\n";
    std::ofstream(folder / "When.txt", std::ios::binary) << "";
    std::ofstream(folder / "Flag.txt", std::ios::binary) << "1\r\n";
    std::filesystem::create_directory(folder / "station");

    auto program = Start(folder.path(), {}, "2026-12-15 08:30:00");
    // Killed once the station file being written holds some thousands of lines.
    const auto writing = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(folder / "station")) {
        std::error_code error;
        if (entry.path().extension() == ".tmp" && std::filesystem::file_size(entry.path(), error) > 100000) return true;
      }
      return false;
    };
    bool seen_writing = false;
    for (int i = 0; i < 1200 && program->Running() && !(seen_writing = writing()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Killed at once: a second look at the folder would give the run time to finish the file.
    const bool killed_while_writing = seen_writing && program->Running();
    program.reset();
    ASSERT_TRUE(killed_while_writing) << test_support::FileBytes(folder / "stderr.txt");

    const std::string err = test_support::FileBytes(folder / "stderr.txt");
    EXPECT_EQ(err.find("warning: Inf is not replaced atomically") != std::string::npos, !c.keeps_list_at_export_start) << err;
    const int rows = std::stoi(station.Rows("select count(*) from Inf").at(0).at(0));
    if (c.keeps_list_at_export_start) {
      EXPECT_EQ(rows, 0);
    } else {
      EXPECT_GT(rows, 0);
      EXPECT_LT(rows, 300000);
    }
  }
}

// A working folder a run can go through: the two databases (SQLite), When.txt, the station folder
// and Flag.txt, with today's control mark; metrics and log files set.
class ReportedRunTest : public ProgramTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "seeds with the sqlite3 shell and checks the metrics with promtool, Linux programs a Windows "
                    "test cannot start";
#endif
    WriteFile("When.txt", "");
    std::filesystem::create_directory(folder_ / "station");
    for (const char* database : {"campaign", "station"}) {
      const std::string command = "sqlite3 " + (folder_ / database).string() + ".db < " DAILYFILL_SOURCE_DIR
                                  "/schema/sqlite/" + database + ".sql";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const std::string mark = "sqlite3 " + (folder_ / "campaign.db").string() +
                             " \"insert into ctrl_lst_obz (date_update) values ('2026-12-15 05:00:00')\"";
    ASSERT_EQ(std::system(mark.c_str()), 0);
    WriteFile("dailyfill.ini", "[report]\nmetrics_file = run.prom\nlog_file = run.log\n");
  }
  // promtool's verdict on the metrics file: "" when it accepts it.
  std::string PromtoolProblems() {
    const std::string command = std::string(PROMTOOL) + " check metrics < " + (folder_ / "run.prom").string() + " > " +
                                (folder_ / "promtool.txt").string() + " 2>&1";
    return std::system(command.c_str()) == 0 ? "" : test_support::FileBytes(folder_ / "promtool.txt");
  }
};

TEST_F(ReportedRunTest, SummaryWarningsLogAndMetricsOfARun) {
  WriteFile("Flag.txt", "x\r\n");  // no top-up: the run ends at once, with a warning
  const Outcome run = RunProgram(folder_.path(), {}, "2026-12-15 08:30:00");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("dailyfill: run of Tuesday 15.12.2026: no top-up and no hand-off: Flag.txt held \"x\"\n"))
      << run.out;
  EXPECT_NE(run.out.find("  handed over:   nothing\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "dailyfill: warning: Flag.txt holds \"x\", neither \"0\" nor \"1\": nothing added to the call list "
                     "and nothing handed over (Inf is left empty).\n");
  EXPECT_EQ(PromtoolProblems(), "");
  const std::string metrics = test_support::FileBytes(folder_ / "run.prom");
  for (const char* line : {"\ndailyfill_last_run_success{campaign=\"dailyfill\"} 1\n", "\ndailyfill_last_run_exit_code{campaign=\"dailyfill\"} 0\n",
                           "\ndailyfill_phase_flag{campaign=\"dailyfill\"} -1\n", "\ndailyfill_export_passes{campaign=\"dailyfill\"} 0\n"}) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
  }

  // The hand-off again: no When.txt line, no change to the metrics of the last run.
  const std::string run_log = test_support::FileBytes(folder_ / "When.txt");
  const Outcome handed = RunProgram(folder_.path(), {"export", "--config", "dailyfill.ini"}, "2026-12-15 08:30:30");
  EXPECT_EQ(handed.status, 0) << handed.err;
  EXPECT_TRUE(handed.out.starts_with("dailyfill: hand-off of Tuesday 15.12.2026: the call list as it stands")) << handed.out;
  EXPECT_NE(handed.out.find("  handed over:   0 rows to Inf and "), std::string::npos) << handed.out;
  EXPECT_EQ(test_support::FileBytes(folder_ / "When.txt"), run_log);
  EXPECT_EQ(test_support::FileBytes(folder_ / "run.prom"), metrics);

  // A second start of the done day, --quiet: nothing on stdout, the log gets the day's summary from
  // its record (its first line, the rows added, the hand-off, the rows left out); the metrics keep
  // the day's figures, only the start and end times are its own.
  const Outcome quiet = RunProgram(folder_.path(), {"--quiet"}, "2026-12-15 08:31:00");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  const std::string log = test_support::FileBytes(folder_ / "run.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::count(run.out.begin(), run.out.end(), '\n') + 2 +
                                                         std::count(handed.out.begin(), handed.out.end(), '\n') + 1 + 5)
      << log;
  // faketime's clock runs on from the time given: a slow start moves a line to the next second.
  for (const char* line : {R"(2026-12-15 08:30:0\d dailyfill: started\n)",
                           R"(2026-12-15 08:30:0\d dailyfill: warning: Flag.txt holds "x")",
                           R"(2026-12-15 08:30:0\d dailyfill: run of Tuesday 15.12.2026: no top-up)",
                           R"(2026-12-15 08:31:0\d dailyfill: run of Tuesday 15.12.2026: the day was done at )"
                           R"(2026-12-15 08:30:0\d \(exit status 0\): nothing to do)"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(line))) << line << "\n" << log;
  }
  EXPECT_EQ(PromtoolProblems(), "");
  const auto without_times = [](std::string text) {
    return std::regex_replace(text, std::regex("\ndailyfill_last_run_(start|end)_timestamp_seconds\\{[^}]*\\} [0-9.]+\n"), "\n");
  };
  const std::string after = test_support::FileBytes(folder_ / "run.prom");
  EXPECT_EQ(without_times(after), without_times(metrics));
  EXPECT_NE(after, metrics);
  // plan and check read the day record.
  const Outcome plan = RunProgram(folder_.path(), {"plan"}, "2026-12-15 08:32:00");
  EXPECT_NE(plan.out.find("day record:     done at 2026-12-15 08:30:0"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find(": a run now does nothing; --again tops up again\n"), std::string::npos) << plan.out;
  const Outcome check = RunProgram(folder_.path(), {"check"}, "2026-12-15 08:32:00");
  EXPECT_NE(check.out.find("day record " + (folder_ / "dailyfill.day").string() + ": today, 15.12.2026: done at "),
            std::string::npos)
      << check.out;
}

TEST_F(ReportedRunTest, FailedRunLeavesValidMetricsARefusedOneLeavesThemAlone) {
  std::filesystem::remove(folder_ / "station.db");  // the station cannot be reached: exit 1
  WriteFile("Flag.txt", "0\r\n");
  const Outcome failed = RunProgram(folder_.path(), {}, "2026-12-15 08:30:00");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("station.db"), std::string::npos) << failed.err;
  // The station is checked at the start; the summary says first that the run failed, and where.
  EXPECT_TRUE(failed.out.starts_with("dailyfill: run of Tuesday 15.12.2026 FAILED at the station check: station "
                                     "database (sqlite:station.db): cannot connect: "))
      << failed.out;
  EXPECT_NE(failed.out.find("\n  got to:        stopped before the fill\n"), std::string::npos) << failed.out;
  EXPECT_EQ(PromtoolProblems(), "");
  const std::string metrics = test_support::FileBytes(folder_ / "run.prom");
  EXPECT_NE(metrics.find("\ndailyfill_last_run_success{campaign=\"dailyfill\"} 0\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\ndailyfill_last_run_exit_code{campaign=\"dailyfill\"} 1\n"), std::string::npos) << metrics;
  EXPECT_NE(test_support::FileBytes(folder_ / "run.log").find(" dailyfill: " + failed.err.substr(11, 20)), std::string::npos);

  // The hand-off alone fails the same way and says so first.
  const Outcome failed_export = RunProgram(folder_.path(), {"export"}, "2026-12-15 08:40:00");
  EXPECT_EQ(failed_export.status, 1);
  EXPECT_TRUE(failed_export.out.starts_with("dailyfill: hand-off of Tuesday 15.12.2026 FAILED at the hand-off: station "
                                            "database (sqlite:station.db): cannot connect: "))
      << failed_export.out;

  // While another run holds the folder, a second one is refused and leaves the metrics alone.
  const platform::FolderLock other_run(folder_.path());
  const Outcome refused = RunProgram(folder_.path(), {}, "2026-12-15 09:00:00");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("another dailyfill run holds the folder"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(test_support::FileBytes(folder_ / "run.prom"), metrics);
}

#ifndef _WIN32
// check fails a station folder without room for the day's station file (a run would wait, fill the
// list and fail at the hand-off), saying how much there is and how much the file takes: the folder
// a small file system of its own, in a mount namespace of the check's own.
TEST_F(ReportedRunTest, CheckFailsAStationFolderWithoutRoomForTheDaysFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string command = "cd " + folder_.path().string() +
                              " && unshare -m sh -c 'mount -t tmpfs -o size=64k dailyfill-test station && " +
                              DAILYFILL_BINARY + " check' > check.txt 2>&1";
  const int status = std::system(command.c_str());
  const std::string check = test_support::FileBytes(folder_ / "check.txt");
  ASSERT_TRUE(WIFEXITED(status)) << check;
  EXPECT_EQ(WEXITSTATUS(status), 1) << check;
  EXPECT_NE(check.find("FAIL  station folder " + (folder_ / "station").string() +
                       ": it takes a new file, but has 65 kB free and a day's station file takes up to 792 kB"),
            std::string::npos)
      << check;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "station" / "dailyfill-check"));
}
#endif

// A start that fails before it reads the day record (its calendar unreadable: exit 2) is told in
// the history of days: the day shows a start that failed, not a day nobody started.
TEST_F(ReportedRunTest, AStartFailedBeforeTheDayRecordIsInTheHistory) {
  WriteFile("Flag.txt", "x\r\n");
  ASSERT_EQ(RunProgram(folder_.path(), {}, "2026-12-15 08:30:00").status, 0);  // a day before, recorded
  WriteFile("dailyfill.ini", test_support::FileBytes(folder_ / "dailyfill.ini") + "[calendar]\nfile = holidays.txt\n");
  WriteFile("holidays.txt", "2026-12-25 Christmas\nnot a date\n");
  const Outcome failed = RunProgram(folder_.path(), {}, "2026-12-16 08:30:00");
  EXPECT_EQ(failed.status, 2) << failed.err;
  WriteFile("holidays.txt", "2026-12-25 Christmas\n");
  const Outcome history = RunProgram(folder_.path(), {"history", "--days", "2"}, "2026-12-16 09:00:00");
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("failed at the start (exit 2)"), std::string::npos) << history.out;
  EXPECT_EQ(history.out.find("not run yet"), std::string::npos) << history.out;
}

// A working folder is one campaign's: its day record names the campaign, and a start with another
// campaign's settings there refuses with exit 2 before it changes anything, as plan and history do
// and check fails it. The record of a version that named none is the first start's.
TEST_F(ReportedRunTest, AnotherCampaignsSettingsAreRefusedInTheWorkingFolder) {
  WriteFile("Flag.txt", "x\r\n");
  const std::string settings = test_support::FileBytes(folder_ / "dailyfill.ini");
  WriteFile("north.ini", settings);
  WriteFile("south.ini", settings);
  const Outcome north = RunProgram(folder_.path(), {"--config", "north.ini"}, "2026-12-15 08:30:00");
  ASSERT_EQ(north.status, 0) << north.err;
  const std::string record = test_support::FileBytes(folder_ / "dailyfill.day");
  EXPECT_NE(record.find("\r\ncampaign = north\r\n"), std::string::npos) << record;
  const std::string refusal = "is the working folder of the campaign \"north\", as its day record " +
                              (folder_ / "dailyfill.day").string() + " says, and these settings are the campaign "
                              "\"south\"'s";
  for (const char* command : {"", "plan", "history"}) {
    std::vector<std::string> args = {"--config", "south.ini"};
    if (*command != '\0') args.insert(args.begin(), command);
    const Outcome south = RunProgram(folder_.path(), args, "2026-12-15 08:40:00");
    EXPECT_EQ(south.status, 2) << command;
    EXPECT_NE(south.err.find(refusal), std::string::npos) << command << ": " << south.err;
  }
  EXPECT_EQ(test_support::FileBytes(folder_ / "dailyfill.day"), record);
  const Outcome check = RunProgram(folder_.path(), {"check", "--config", "south.ini"}, "2026-12-15 08:40:00");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("FAIL  day record " + (folder_ / "dailyfill.day").string() + ": "), std::string::npos)
      << check.out;

  // A record that names no campaign (an older version's) is any campaign's until a start writes it.
  std::string old = record;
  old.erase(old.find("campaign = north\r\n"), std::string("campaign = north\r\n").size());
  WriteFile("dailyfill.day", old);
  const Outcome adopted = RunProgram(folder_.path(), {"--config", "south.ini"}, "2026-12-15 08:50:00");
  EXPECT_EQ(adopted.status, 0) << adopted.err;
}

// A settings file named with bytes that are no UTF-8 (north\xE9.ini, named in Latin-1): its
// campaign label shows the byte as the program shows it everywhere, and the metrics file stays one
// a collector reads whole.
TEST_F(ReportedRunTest, ACampaignNamedWithBytesThatAreNoUtf8KeepsTheMetricsValid) {
  WriteFile("north\xE9.ini", "[report]\nmetrics_file = run.prom\n");
  const Outcome weekend = RunProgram(folder_.path(), {"--config", "north\xE9.ini"}, "2026-12-19 08:30:00");
  EXPECT_EQ(weekend.status, 0) << weekend.err;
  EXPECT_EQ(PromtoolProblems(), "");
  const std::string metrics = test_support::FileBytes(folder_ / "run.prom");
  EXPECT_NE(metrics.find("\ndailyfill_last_run_exit_code{campaign=\"north\\\\xE9\"} 0\n"), std::string::npos) << metrics;
}

// A folder without When.txt is no working folder: the run fails at once naming the file ("File not
// found.", as the job it replaces said, then where to run), leaves no lock file, and its failure
// shows in the metrics and in a summary that names the day.
TEST_F(ReportedRunTest, RunInAFolderWithoutItsLogFailsAtOnce) {
  std::filesystem::remove(folder_ / "When.txt");
  WriteFile("Flag.txt", "0\r\n");
  const Outcome failed = RunProgram(folder_.path(), {}, "2026-12-18 08:30:00");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "dailyfill: " + (folder_ / "When.txt").string() + ": File not found. " +
                            folder_.path().string() +
                            " is no working folder: it has no When.txt; run dailyfill in the job's working folder "
                            "(where its When.txt and Flag.txt are), as the account that runs the job." +
                            kLineEnd);
  EXPECT_TRUE(failed.out.starts_with("dailyfill: run of Friday 18.12.2026 FAILED at the start: ")) << failed.out;
  EXPECT_EQ(failed.out.find("?"), std::string::npos) << failed.out;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "dailyfill.lock"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "When.txt"));
  EXPECT_EQ(PromtoolProblems(), "");
  EXPECT_NE(test_support::FileBytes(folder_ / "run.prom").find("\ndailyfill_last_run_exit_code{campaign=\"dailyfill\"} 1\n"), std::string::npos);
}

// The daily run looks for its files as the job it replaces did: a weekend needs no Flag.txt (nor a
// database), and warns that the next working day does; a working day without Flag.txt writes its
// start line, then fails naming the file, Inf untouched. export and plan refuse a folder that
// lacks either file before they connect anywhere or take a lock, naming what is missing and where
// to run.
TEST_F(ProgramTest, CommandsRefuseAFolderThatIsNoWorkingFolder) {
  SKIP_WITHOUT_FAKETIME();
  // Databases that would fail otherwise: the refusal comes first.
  WriteFile("dailyfill.ini", "[campaign]\nconnection = sqlite:nowhere.db\n[station]\nconnection = sqlite:nowhere.db\n");
  WriteFile("When.txt", "");
  const Outcome weekend = RunProgram(folder_.path(), {}, "2026-12-19 08:30:00");
  EXPECT_EQ(weekend.status, 0) << weekend.err;
  EXPECT_NE(weekend.err.find("has no Flag.txt: the next working day's run fails without it"), std::string::npos)
      << weekend.err;
  EXPECT_EQ(std::count(weekend.out.begin(), weekend.out.end(), '\n'), 1) << weekend.out;
  const Outcome working_day = RunProgram(folder_.path(), {}, "2026-12-15 08:30:00");
  EXPECT_EQ(working_day.status, 1);
  EXPECT_NE(working_day.err.find((folder_ / "Flag.txt").string() + ": File not found. " + folder_.path().string() +
                                 " is no working folder: it has no Flag.txt; run dailyfill in the job's working folder"),
            std::string::npos)
      << working_day.err;
  const std::string run_log = test_support::FileBytes(folder_ / "When.txt");
  EXPECT_EQ(std::count(run_log.begin(), run_log.end(), '\n'), 3) << run_log;  // the weekend's two, then a start line
  EXPECT_FALSE(std::filesystem::exists(folder_ / "nowhere.db"));
  // The runs held the folder; the refusals below must not.
  std::filesystem::remove(folder_ / "dailyfill.lock");

  const struct {
    const char* present;  // the file of the two that is there, or ""
    const char* missing;
  } folders[] = {{"", "When.txt and no Flag.txt"}, {"When.txt", "Flag.txt"}, {"Flag.txt", "When.txt"}};
  for (const auto& folder : folders) {
    for (const char* command : {"export", "plan"}) {
      std::filesystem::remove(folder_ / "When.txt");
      std::filesystem::remove(folder_ / "Flag.txt");
      if (*folder.present != '\0') WriteFile(folder.present, "0\r\n");
      const Outcome refused = RunProgram(folder_.path(), {command}, "2026-12-15 08:30:00");
      EXPECT_EQ(refused.status, 1) << command << " with " << folder.present;
      EXPECT_NE(refused.err.find("dailyfill: " + folder_.path().string() + " is no working folder: it has no " +
                                 folder.missing + "; run dailyfill " + command + " in the job's working folder"),
                std::string::npos)
          << refused.err;
      EXPECT_EQ(refused.err.find("nowhere.db"), std::string::npos) << refused.err;
      EXPECT_FALSE(std::filesystem::exists(folder_ / "dailyfill.lock")) << command;
      EXPECT_FALSE(std::filesystem::exists(folder_ / "nowhere.db")) << command;
    }
  }
#ifndef _WIN32
  // A lock file of another account's: the run and export refuse it before connecting, naming the
  // account to run as.
  if (::geteuid() != 0) GTEST_SKIP() << "giving the lock file to another account needs root";
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
  WriteFile("dailyfill.lock", "");
  ASSERT_EQ(::chown((folder_ / "dailyfill.lock").c_str(), 65534, 65534), 0);
  const Outcome refused = RunProgram(folder_.path(), {"export"}, "2026-12-15 08:30:00");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the lock file " + (folder_ / "dailyfill.lock").string() + " belongs to "),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find(", the account that runs the job here; run dailyfill export in the job's working folder"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("nowhere.db"), std::string::npos) << refused.err;
#endif
}

#ifndef _WIN32
// Root never reads the job's files through a folder the job's account may write: a link it put
// there, or a file its settings name, is read as that account, which may not read root's secret.
// The secret's bytes appear in no output, whichever way they are reached and whichever command.
TEST_F(ProgramTest, RootReadsTheJobsFilesAsTheJobsAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as root for another account needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account nobody";
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  const std::filesystem::path secret = folder_ / "secret";
  WriteFile("secret", "root:SECRET-HASH:20228:0:99999:7:::\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::filesystem::path work = folder_ / "work";
  const struct {
    const char* name;
    std::string settings;
    const char* link;  // a file of the working folder made a link to the secret
  } cases[] = {
      {"Flag.txt a link to the secret", "", "Flag.txt"},
      {"the calendar a link to the secret", "[calendar]\nfile = holidays.txt\n", "holidays.txt"},
      {"the settings naming the secret", "[calendar]\nfile = " + secret.string() + "\n", nullptr},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(work);
    std::filesystem::create_directory(work);
    std::ofstream(work / "When.txt") << "";
    std::ofstream(work / "Flag.txt") << "0\r\n";
    std::ofstream(work / "dailyfill.ini") << "[campaign]\nconnection = sqlite:none.db\n" << c.settings;
    if (c.link != nullptr) {
      std::filesystem::remove(work / c.link);
      std::filesystem::create_symlink(secret, work / c.link);
    }
    for (const auto& entry : std::filesystem::directory_iterator(work)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chown(work.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const char* command : {"check", "plan", "history"}) {
      SCOPED_TRACE(std::string(c.name) + ": " + command);
      const Outcome outcome = RunProgram(work, {command}, "2026-12-15 08:30:00");
      // check fails what the account cannot read (or the database it cannot open).
      if (std::string_view(command) == "check") {
        EXPECT_EQ(outcome.status, 1) << outcome.out;
      }
      EXPECT_EQ(outcome.out.find("SECRET"), std::string::npos) << outcome.out;
      EXPECT_EQ(outcome.err.find("SECRET"), std::string::npos) << outcome.err;
    }
  }
}
#endif

// check and plan as subcommands: their options, exit statuses and the settings they read.
TEST_F(ProgramTest, CheckAndPlanCommands) {
  test_support::TestDatabase campaign(test_support::Backend::kSqlite, folder_.path(), "campaign");
  test_support::TestDatabase station(test_support::Backend::kSqlite, folder_.path(), "station");
  campaign.Execute("insert into lst_obz_cur_mnt_prev (user_id, phone) values (1, 79160000001), (2, 79160000002)");
  campaign.Execute("insert into lst_obz_cur_mnt_all (user_id, phone) values (3, 79160000003)");
  std::filesystem::create_directory(folder_ / "station");
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "1\r\n");
  WriteFile("other.ini", "[campaign]\nconnection = sqlite:campaign.db\n[station]\nconnection = sqlite:station.db\n"
                         "folder = station\n");

  // The settings given after the subcommand; 2026-12-21 is a Monday, 2 users left over 2 days.
  const Outcome plan = RunProgram(folder_.path(), {"plan", "--date", "2026-12-21", "--json", "--config", "other.ini"});
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(plan.out, "{\"date\": \"2026-12-21\", \"runs\": true, \"kind\": \"working\", \"kind_name\": null, "
                      "\"control_mark\": false, \"flag\": \"1\", "
                      "\"path\": \"second_pass\", \"remaining\": 2, \"quota\": 1, "
                      "\"add\": {\"L\": 1, \"S\": 1, \"month_start\": 0}, \"list_after\": 2, "
                      "\"flag_after\": \"1\"}" +
                          std::string(kLineEnd));

  const Outcome passed = RunProgram(folder_.path(), {"--config", "other.ini", "check"});
  EXPECT_EQ(passed.status, 0) << passed.out;
  WriteFile("Flag.txt", "2\r\n");
  const Outcome failed = RunProgram(folder_.path(), {"check", "--config", "other.ini"});
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_NE(failed.out.find("FAIL  phase flag"), std::string::npos) << failed.out;
  EXPECT_EQ(test_support::FileBytes(folder_ / "When.txt"), "");

  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"plan", "--date", "2026-02-30"}, {"plan", "--date", "15.12.2026"},
        {"plan", "--month", "2026-13"}, {"plan", "--month", "2026-12", "--json"}, {"check", "--date", "2026-12-15"}}) {
    const Outcome outcome = RunProgram(folder_.path(), refused);
    EXPECT_EQ(outcome.status, 2) << refused.back();
    // Through the one failure report, not a report of the command's own.
    EXPECT_TRUE(outcome.err.starts_with("dailyfill: ")) << outcome.err;
  }
  EXPECT_EQ(RunProgram(folder_.path(), {"plan", "--date", "2026-02-30"}).err,
            "dailyfill: --date \"2026-02-30\" is not a date of the form YYYY-MM-DD." + std::string(kLineEnd));
}

TEST_F(ProgramTest, PlanOfAMonth) {
  SKIP_WITHOUT_FAKETIME();
  test_support::TestDatabase campaign(test_support::Backend::kSqlite, folder_.path(), "campaign");
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "1\r\n");
  const Outcome month = RunProgram(folder_.path(), {"plan", "--month", "2027-01"}, "2026-12-28 08:30:00");
  EXPECT_EQ(month.status, 0) << month.err;
  for (const char* line : {"January 2027, projected from today, 28.12.2026: flag \"1\", R = 0",
                           "Fri 08.01  run      second pass", "Sun 10.01  weekend",
                           "The 10th is a Sunday: no month start and no reset of the flag this month."}) {
    EXPECT_NE(month.out.find(line), std::string::npos) << line << " in\n" << month.out;
  }
  const Outcome over = RunProgram(folder_.path(), {"plan", "--month", "2026-11"}, "2026-12-28 08:30:00");
  EXPECT_EQ(over.status, 2);
  EXPECT_NE(over.err.find("2026-11 is over"), std::string::npos) << over.err;
}

// Bad input, each refused as invalid (exit 2) naming what is wrong, or read past with a warning;
// either way the files the job keeps are left as they were.
TEST_F(ProgramTest, BadInputIsRefusedOrReadPastLeavingTheJobsFiles) {
  SKIP_WITHOUT_FAKETIME();
  const std::string history =
      "# history\ndate\tagain\tdone\n14.12.2026\tno\t2026-12-14 07:31:00\n\xFF\xFE\x01\n";
  const std::string calendar = "[calendar]\nfile = holidays.txt\n";
  // Over 1 MiB, and cut there its last line would read as a holiday named "work".
  const std::string large_calendar = std::string(1024 * 1024 - 16, '#') + "\n2026-12-19 working\n";
  const struct {
    const char* name;
    std::string settings;
    std::string holidays;  // none where empty
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of stderr
    const char* out;  // a part of stdout
  } cases[] = {
      {"history --days in hexadecimal", "", "", {"history", "--days", "0x10"}, 2,
       "dailyfill: --days: \"0x10\" is no number of days: give one from 1 to 765 in decimal digits.", ""},
      {"history --days with a leading zero", "", "", {"history", "--days", "010"}, 2,
       "dailyfill: --days: \"010\" is no number of days", ""},
      {"history --days of letters", "", "", {"history", "--days", "abc"}, 2,
       "dailyfill: --days: \"abc\" is no number of days", ""},
      {"history --days past the most", "", "", {"history", "--days", "766"}, 2,
       "dailyfill: --days: \"766\" is no number of days", ""},
      {"the run, a calendar over 1 MiB", calendar, large_calendar, {}, 2,
       "dailyfill: calendar " + (folder_ / "holidays.txt").string() + ": larger than 1 MiB: not a calendar.", ""},
      {"plan, a calendar over 1 MiB", calendar, large_calendar, {"plan"}, 2,
       "dailyfill: calendar " + (folder_ / "holidays.txt").string() + ": larger than 1 MiB", ""},
      {"history, a calendar over 1 MiB", calendar, large_calendar, {"history"}, 2,
       "dailyfill: calendar " + (folder_ / "holidays.txt").string() + ": larger than 1 MiB", ""},
      {"history, a history with a line that cannot be read", "", "", {"history", "--days", "3"}, 0,
       "dailyfill: warning: a line of the history of days " + (folder_ / "dailyfill.history").string() +
           " cannot be read and is left out (" + (folder_ / "dailyfill.history").string() +
           ":4: 1 field where the header names 3): the next run that adds a day to it sets it aside",
       "Mon 14.12.2026  working day"},
      {"history, today not run yet", "", "", {"history", "--days", "1"}, 0, "dailyfill: warning: ",
       "Tue 15.12.2026  working day                 not run yet"},
  };
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
  WriteFile("dailyfill.history", history);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("dailyfill.ini", c.settings);
    std::filesystem::remove(folder_ / "holidays.txt");
    if (!c.holidays.empty()) WriteFile("holidays.txt", c.holidays);
    const Outcome outcome = RunProgram(folder_.path(), c.args, "2026-12-15 08:30:00");
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with(c.err)) << outcome.err;
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << outcome.out;
    EXPECT_EQ(test_support::FileBytes(folder_ / "When.txt"), "");
    EXPECT_EQ(test_support::FileBytes(folder_ / "Flag.txt"), "0\r\n");
    EXPECT_EQ(test_support::FileBytes(folder_ / "dailyfill.history"), history);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "dailyfill.day"));
  }
}

}  // namespace

// Linux only: the cases below use unixODBC's registration of the drivers, POSIX signals, a
// server's backend processes and a relay in front of the server, which a Windows test program
// under wine cannot.
#ifndef _WIN32
// psqlODBC's logs, read by `check` from a registration of the drivers as unixODBC reads it
// (ODBCSYSINI, given to the program alone: unixODBC keeps a registration it has read): warned where
// the driver's section or the data source turns them on. The libraries do not exist, so no
// connection is made and no log written.
TEST_F(ProgramTest, CheckWarnsOfPsqlodbcLogsWhereTheRegistrationTurnsThemOn) {
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
  test_support::TempFolder registration;
  std::ofstream(registration / "odbcinst.ini")
      << "[Logging psqlODBC]\nDriver=/nonexistent/psqlodbcw.so\nCommLog=1\nDebug=0\n"
         "[Quiet psqlODBC]\nDriver=/nonexistent/psqlodbcw.so\nCommLog=0\nDebug=0\n"
         "[Other]\nDriver=/nonexistent/libother.so\nCommLog=1\n";
  std::ofstream(registration / "odbc.ini") << "[debugging]\nDriver=Quiet psqlODBC\nDebug=2\n";
  const std::string registered = (registration / "odbcinst.ini").string();
  const struct {
    const char* connection;
    std::string line;  // "" for none
  } cases[] = {
      {"odbc:Driver={Logging psqlODBC};Server=127.0.0.1",
       "warn  campaign database driver logs: CommLog=1 in [Logging psqlODBC] of " + registered +
           ": psqlODBC writes a log of every connection"},
      {"odbc:DSN=debugging", "warn  campaign database driver logs: Debug=2 in the data source debugging: "},
      {"odbc:Driver={Quiet psqlODBC}", "ok    campaign database driver logs: psqlODBC's CommLog and Debug are off\n"},
      {"odbc:Driver={Other}", ""},
  };
  const char* previous = std::getenv("ODBCSYSINI");
  const std::optional<std::string> restored = previous ? std::optional<std::string>(previous) : std::nullopt;
  for (const auto& c : cases) {
    WriteFile("dailyfill.ini", std::string("[campaign]\nconnection = ") + c.connection + "\n");
    setenv("ODBCSYSINI", registration.path().c_str(), 1);
    const Outcome check = RunProgram(folder_.path(), {"check"});
    restored ? setenv("ODBCSYSINI", restored->c_str(), 1) : unsetenv("ODBCSYSINI");
    if (c.line.empty()) {
      EXPECT_EQ(check.out.find("driver logs"), std::string::npos) << c.connection << "\n" << check.out;
    } else {
      EXPECT_NE(check.out.find(c.line), std::string::npos) << c.connection << "\n" << check.out;
    }
  }
}

// A data source's password in the system's data source file, which others may read: warned,
// naming the file; a data source without one, and a password in the connection string, are not.
TEST_F(ProgramTest, CheckWarnsOfAPasswordInADataSourceFileOthersMayRead) {
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
  test_support::TempFolder registration;
  std::ofstream(registration / "odbcinst.ini") << "[Other]\nDriver=/nonexistent/libother.so\n";
  std::ofstream(registration / "odbc.ini") << "[with]\nDriver=Other\nPassword=hunter2\n[without]\nDriver=Other\n";
  std::filesystem::permissions(registration / "odbc.ini", std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  const char* previous = std::getenv("ODBCSYSINI");
  const std::optional<std::string> restored = previous ? std::optional<std::string>(previous) : std::nullopt;
  for (const char* connection : {"odbc:DSN=with", "odbc:DSN=without;Pwd=hunter2"}) {
    WriteFile("dailyfill.ini", std::string("[campaign]\nconnection = ") + connection + "\n");
    setenv("ODBCSYSINI", registration.path().c_str(), 1);
    const Outcome check = RunProgram(folder_.path(), {"check"});
    restored ? setenv("ODBCSYSINI", restored->c_str(), 1) : unsetenv("ODBCSYSINI");
    const std::size_t warned = check.out.find("warn  campaign database data source: its password is in " +
                                              (registration / "odbc.ini").string() + ", which others");
    EXPECT_EQ(warned != std::string::npos, connection == std::string("odbc:DSN=with")) << connection << "\n" << check.out;
  }
}

// --if-due-at-boot in a start that systemd's timer made (TRIGGER_TIMER_REALTIME_USEC, when it
// elapsed) at another time than run_time, as its start at boot: where the day has nothing for it,
// it says why and writes nothing, not even When.txt's lines; due, it is the run (failing here,
// without its databases, after its start line). The timer's start at run_time, and a start by hand,
// run as without the option: a Saturday's two lines. (Windows takes its boot start by the time since
// the boot, which a test cannot set.)
TEST_F(ProgramTest, AStartAtBootRunsOnlyWhenTheDayIsDue) {
  SKIP_WITHOUT_FAKETIME();
  const struct {
    const char* moment;
    std::optional<platform::LocalTime> elapsed;  // of the timer that started it; none: by hand
    int status;
    std::size_t run_log_lines;
    const char* said;  // stderr, where the start does nothing
  } cases[] = {
      {"2026-12-19 08:30:00", platform::LocalTime{2026, 12, 19, 8, 28}, 0, 0,
       "dailyfill: the start at boot does nothing: 19.12.2026 falls on a Saturday.\n"},
      {"2026-12-15 07:00:00", platform::LocalTime{2026, 12, 15, 6, 58}, 0, 0,
       "dailyfill: the start at boot does nothing: the run of 15.12.2026 is not due before 07:30 ([calendar] "
       "run_time), when the timer starts it.\n"},
      {"2026-12-19 08:30:00", std::nullopt, 0, 2, nullptr},
      {"2026-12-19 07:31:00", platform::LocalTime{2026, 12, 19, 7, 30, 40}, 0, 2, nullptr},
      {"2026-12-15 09:00:00", platform::LocalTime{2026, 12, 15, 8, 58}, 1, 1, nullptr},
  };
  WriteFile("Flag.txt", "0\r\n");
  WriteFile("dailyfill.ini", "[report]\nmetrics_file = run.prom\n");
  for (const auto& c : cases) {
    WriteFile("When.txt", "");
    std::filesystem::remove(folder_ / "run.prom");
    std::vector<std::string> command = {DAILYFILL_BINARY, "--if-due-at-boot"};
    if (c.elapsed) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
          platform::UniversalTimeOf(*c.elapsed).time_since_epoch());
      command.insert(command.begin(), {"env", "TRIGGER_TIMER_REALTIME_USEC=" + std::to_string(elapsed.count())});
    }
    test_support::ChildProcess program(command, folder_.path(), folder_ / "stdout.txt", folder_ / "stderr.txt", c.moment);
    const Outcome outcome = Wait(program, folder_.path());
    const std::string what = std::string(c.moment) + (c.elapsed ? " by the timer" : " by hand");
    EXPECT_EQ(outcome.status, c.status) << what << "\n" << outcome.err;
    const std::string run_log = test_support::FileBytes(folder_ / "When.txt");
    EXPECT_EQ(static_cast<std::size_t>(std::count(run_log.begin(), run_log.end(), '\n')), c.run_log_lines) << what;
    if (c.said != nullptr) {
      EXPECT_EQ(outcome.err, c.said) << what;
      EXPECT_EQ(outcome.out, "") << what;
      EXPECT_FALSE(std::filesystem::exists(folder_ / "run.prom")) << what;
    } else {
      EXPECT_TRUE(std::filesystem::exists(folder_ / "run.prom")) << what;
    }
  }
}

// A reader of the summary that went away before the run wrote it (`dailyfill | head -1`): the
// summary is lost, the run's end is not: the log and the metrics are still written.
TEST_F(ProgramTest, ClosedStandardOutputStillGetsTheRunsEndWritten) {
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
  WriteFile("dailyfill.ini", "[report]\nmetrics_file = run.prom\nlog_file = run.log\n");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // nobody reads
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder_.path().c_str());
  // A Saturday, through libfaketime as ChildProcess gives it: the run reaches its end without a database.
  std::vector<std::string> args = {"env", "LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1",
                                   "FAKETIME=@2026-12-19 08:30:00", DAILYFILL_BINARY};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_NE(test_support::FileBytes(folder_ / "run.log").find(" dailyfill: run of Saturday 19.12.2026"),
            std::string::npos)
      << test_support::FileBytes(folder_ / "run.log");
  EXPECT_NE(test_support::FileBytes(folder_ / "run.prom").find("\ndailyfill_last_run_exit_code{campaign=\"dailyfill\"} 0\n"), std::string::npos)
      << test_support::FileBytes(folder_ / "run.prom");
}

// Stopped by a signal (systemd's stop, a shutdown, Ctrl+C): the run ends as a failure with
// 128 + the signal, said on stderr and in the log, its end in the metrics, the folder free and no
// temporary file left.
namespace stopped {

// The program's own process, from the line of the folder lock it holds, once that line tells
// `activity`; -1 when it never does.
pid_t ProgramDoing(const std::filesystem::path& folder, const std::string& activity,
                   test_support::ChildProcess& program) {
  const std::regex holder("^process (\\d+) on host ");
  for (int i = 0; i < 1200 && program.Running(); ++i) {
    const std::optional<std::string> line = platform::ReadFolderLockHolder(folder);
    std::smatch match;
    if (line && line->find(activity) != std::string::npos && std::regex_search(*line, match, holder)) {
      return static_cast<pid_t>(std::stol(match[1]));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return -1;
}

std::vector<std::string> TemporaryFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename().string());
  }
  return names;
}

// What every stop leaves, whatever the run was doing: `line` on stderr and in the log, the
// metrics' end, the folder free and no temporary file.
void ExpectStopped(const std::filesystem::path& folder, const Outcome& outcome, int status, const std::string& line) {
  EXPECT_EQ(outcome.status, status) << outcome.err;
  EXPECT_NE(outcome.err.find("dailyfill: " + line), std::string::npos) << outcome.err;
  EXPECT_NE(test_support::FileBytes(folder / "run.log").find(" dailyfill: " + line), std::string::npos)
      << test_support::FileBytes(folder / "run.log");
  const std::string metrics = test_support::FileBytes(folder / "run.prom");
  EXPECT_NE(metrics.find("\ndailyfill_last_run_exit_code{campaign=\"dailyfill\"} " + std::to_string(status) + "\n"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("\ndailyfill_last_run_success{campaign=\"dailyfill\"} 0\n"), std::string::npos) << metrics;
  EXPECT_EQ(platform::ReadFolderLockHolder(folder), std::nullopt);
  EXPECT_EQ(test_support::FileBytes(folder / "dailyfill.lock"), "") << "the holder's line is cleared";
  EXPECT_EQ(TemporaryFiles(folder), std::vector<std::string>{});
}

class StoppedRunTest : public ProgramTest {
 protected:
  StoppedRunTest() : campaign_(test_support::Backend::kSqlite, folder_.path(), "campaign"),
                     station_(test_support::Backend::kSqlite, folder_.path(), "station") {
    WriteFile("When.txt", "");
    WriteFile("Flag.txt", "1\r\n");
    std::filesystem::create_directory(folder_ / "station");
    WriteFile("dailyfill.ini", "[campaign]\nconnection = " + campaign_.connection_string() +
                                   "\n[station]\nconnection = " + station_.connection_string() +
                                   "\nfolder = station\n[report]\nmetrics_file = run.prom\nlog_file = run.log\n");
  }
  test_support::TestDatabase campaign_;
  test_support::TestDatabase station_;
};

TEST_F(StoppedRunTest, DuringTheControlWait) {
  const struct {
    int signal_number;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = Start(folder_.path(), {}, "2026-12-15 08:30:00");
    const pid_t pid = ProgramDoing(folder_.path(), "waiting for the control mark", *program);
    ASSERT_GT(pid, 0) << test_support::FileBytes(folder_ / "stderr.txt");
    ASSERT_EQ(::kill(pid, c.signal_number), 0);
    const Outcome outcome = Wait(*program, folder_.path());
    ExpectStopped(folder_.path(), outcome, 128 + c.signal_number,
                  std::string("stopped by ") + c.name + " while waiting for the control mark of 15.12.2026");
    // The day record says how the day's last run ended; a later start does the day.
    EXPECT_NE(test_support::FileBytes(folder_ / "dailyfill.day")
                  .find("\r\nexit_status = " + std::to_string(128 + c.signal_number) + "\r\n"),
              std::string::npos)
        << test_support::FileBytes(folder_ / "dailyfill.day");
    EXPECT_EQ(test_support::FileBytes(folder_ / "Flag.txt"), "1\r\n");
  }
}

TEST_F(StoppedRunTest, DuringTheExport) {
  // A list long enough for the export to take a while, above the day's limit: the second pass
  // (flag "1") adds nothing to it.
  campaign_.Execute("insert into ctrl_lst_obz (date_update) values ('2026-12-15 05:00:00')");
  campaign_.Execute(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000) "
      "insert into lst_obz_cur_mnt (user_id, phone) select i, 79160000000 + i from n");
  const auto program = Start(folder_.path(), {}, "2026-12-15 08:30:00");
  const pid_t pid = ProgramDoing(folder_.path(), "exporting", *program);
  ASSERT_GT(pid, 0) << test_support::FileBytes(folder_ / "stderr.txt");
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const Outcome outcome = Wait(*program, folder_.path());
  ExpectStopped(folder_.path(), outcome, 143, "stopped by SIGTERM while exporting");
  EXPECT_EQ(test_support::FileBytes(folder_ / "Flag.txt"), "1\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "station"));
}

}  // namespace stopped

// The control wait against a PostgreSQL campaign database that stops answering, goes down,
// restarts or refuses the login.
namespace control_wait {

using test_support::Backend;
using test_support::TestDatabase;

// The connection string with its server port replaced by `port`.
std::string ThroughPort(const std::string& connection, int port) {
  const std::regex server_port("Port=\\d+");
  return std::regex_replace(connection, server_port, "Port=" + std::to_string(port));
}

int ServerPort(const std::string& connection) {
  std::smatch match;
  const std::regex server_port("Port=(\\d+)");
  if (!std::regex_search(connection, match, server_port)) throw std::runtime_error("no port in " + connection);
  return std::stoi(match[1]);
}

class ControlWaitProgramTest : public ProgramTest {
 protected:
  ControlWaitProgramTest() : campaign_(Backend::kPostgresOdbc, folder_.path(), "campaign"),
                             station_(Backend::kSqlite, folder_.path(), "station") {
    WriteFile("When.txt", "");
    WriteFile("Flag.txt", "2\r\n");  // no top-up: these cases end with the wait
    std::filesystem::create_directory(folder_ / "station");
  }

  void Settings(const std::string& campaign_connection, const std::string& wait_limit) {
    WriteFile("dailyfill.ini", "[campaign]\nconnection = " + campaign_connection + "\nwait_limit = " + wait_limit +
                                   "\n[station]\nconnection = " + station_.connection_string() + "\n");
  }
  void MarkToday() { campaign_.Execute("insert into ctrl_lst_obz (date_update) values ('2026-12-15 05:00:00')"); }

  // The server processes serving the program's connections: not the test's own, nor the
  // server's own workers (an autovacuum worker on the new database shows there too).
  std::vector<pid_t> ProgramBackends() {
    std::vector<pid_t> backends;
    for (const auto& row : campaign_.Rows("select pid from pg_stat_activity where datname = current_database() "
                                          "and pid <> pg_backend_pid() and backend_type = 'client backend'")) {
      backends.push_back(static_cast<pid_t>(std::stol(row.at(0))));
    }
    return backends;
  }
  std::vector<pid_t> WaitForProgramBackends() {
    for (int i = 0; i < 200; ++i) {
      if (auto backends = ProgramBackends(); !backends.empty()) return backends;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  TestDatabase campaign_;
  TestDatabase station_;
};

constexpr const char* kWorkingDay = "2026-12-15 08:30:00";

TEST_F(ControlWaitProgramTest, HungControlQueryEndsAtTheLimitWithExit1) {
  Settings(campaign_.connection_string(), "4s");
  std::ofstream(folder_ / "dailyfill.ini", std::ios::app) << "[report]\nmetrics_file = run.prom\n";
  const auto started = std::chrono::steady_clock::now();
  const auto program = Start(folder_.path(), {}, kWorkingDay);
  ASSERT_FALSE(WaitForProgramBackends().empty());
  // The table locked by a session of the test's: the next count waits in the server and never
  // returns, as from a database that stopped answering.
  const std::unique_ptr<db::Connection> holder = db::Connect(campaign_.connection_string(), folder_.path());
  holder->Execute("begin");
  holder->Execute("lock table ctrl_lst_obz in access exclusive mode");
  const Outcome outcome = Wait(*program, folder_.path());
  holder->Execute("rollback");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(outcome.err.starts_with("dailyfill: campaign database (")) << outcome.err;
  const std::string stopped = "SQLQuery1 did not return the control count: the database stopped answering; waited 0h00m0";
  const std::size_t at = outcome.err.find(stopped);
  ASSERT_NE(at, std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(" for the control mark of 15.12.2026, "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(" (wait_limit 4s) before this one"), std::string::npos) << outcome.err;
  // The time waited is the same in the message, the summary and the metric.
  const char waited_second = outcome.err.at(at + stopped.size());
  EXPECT_NE(outcome.out.find(std::string("control wait ") + waited_second + "."), std::string::npos) << outcome.out;
  EXPECT_NE(test_support::FileBytes(folder_ / "run.prom").find(std::string("dailyfill_control_wait_seconds{campaign=\"dailyfill\"} ") + waited_second + "."),
            std::string::npos);
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_EQ(test_support::FileBytes(folder_ / "Flag.txt"), "2\r\n");
  const std::string log = test_support::FileBytes(folder_ / "When.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(ControlWaitProgramTest, CampaignServerDownAtTheStartIsWaitedFor) {
  test_support::TcpRelay relay(ServerPort(campaign_.connection_string()));
  Settings(ThroughPort(campaign_.connection_string(), relay.port()), "60s");
  MarkToday();
  const auto program = Start(folder_.path(), {}, kWorkingDay);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  relay.Open();
  const Outcome outcome = Wait(*program, folder_.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("dailyfill: warning: the control wait lost the campaign database, trying again every 1s "
                                      "until the wait limit: campaign database ("))
      << outcome.err;
  EXPECT_NE(outcome.err.find("\ndailyfill: the control wait reaches campaign database ("), std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("lost", outcome.err.find('\n')), std::string::npos) << "one line when lost: " << outcome.err;
}

// A station down at the start (its nightly backup) is warned and tried again after the control
// mark, with the campaign's pause, rather than costing the day: on each product, whose driver
// reports the refused connect its own way (psqlODBC as 08001, MariaDB's as HY000 2002).
class StationDownProgramTest : public ProgramTest, public testing::WithParamInterface<Backend> {};

INSTANTIATE_TEST_SUITE_P(Backends, StationDownProgramTest, testing::Values(Backend::kPostgresOdbc, Backend::kMariadbInnodb),
                         test_support::BackendTestName);

TEST_P(StationDownProgramTest, StationDownAtTheStartIsTriedAgainAfterTheMark) {
  TestDatabase campaign(Backend::kSqlite, folder_.path(), "campaign");
  TestDatabase station(GetParam(), folder_.path(), "station");
  campaign.Execute("insert into ctrl_lst_obz (date_update) values ('2026-12-15 05:00:00')");
  station.Execute("insert into Inf (\"Телефон1 (#)\") values ('79160000001')");
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "2\r\n");  // no top-up: Inf is emptied after the mark, nothing more
  std::filesystem::create_directory(folder_ / "station");
  test_support::TcpRelay relay(ServerPort(station.connection_string()));
  WriteFile("dailyfill.ini", "[campaign]\nconnection = " + campaign.connection_string() + "\nwait_limit = 60s\n"
                             "[station]\nconnection = " + ThroughPort(station.connection_string(), relay.port()) +
                             "\n");
  const auto program = Start(folder_.path(), {}, "2026-12-15 08:30:00");
  // Down at the station check before the wait, and still down when the fill reaches it.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  relay.Open();
  const Outcome outcome = Wait(*program, folder_.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("dailyfill: warning: the station database cannot be reached now; it is tried "
                                      "again after the control mark: station database ("))
      << outcome.err;
  EXPECT_NE(outcome.err.find("\ndailyfill: the station database answers again ("), std::string::npos) << outcome.err;
  EXPECT_EQ(station.Rows("select count(*) from Inf"), std::vector<std::vector<std::string>>{{"0"}});
}

// The day's record is first written after Inf is emptied: a folder that cannot take it fails the
// run at its start instead. A limit on the size of the files the run writes stands in for a full
// disk; the shell ignores SIGXFSZ, so a write beyond it fails as it does on a full disk.
TEST_F(ProgramTest, WorkingFolderThatCannotTakeTheRecordFailsBeforeTheWait) {
  TestDatabase campaign(Backend::kSqlite, folder_.path(), "campaign");
  TestDatabase station(Backend::kSqlite, folder_.path(), "station");
  campaign.Execute("insert into ctrl_lst_obz (date_update) values ('2026-12-15 05:00:00')");
  station.Execute("insert into Inf (\"Телефон1 (#)\") values ('79160000001')");
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
  std::filesystem::create_directory(folder_ / "station");
  WriteFile("dailyfill.ini", "[campaign]\nconnection = " + campaign.connection_string() +
                                 "\n[station]\nconnection = " + station.connection_string() + "\n");
  test_support::ChildProcess program({"bash", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\"", DAILYFILL_BINARY},
                                     folder_.path(), folder_ / "stdout.txt", folder_ / "stderr.txt",
                                     "2026-12-15 08:30:00");
  const Outcome failed = Wait(program, folder_.path());
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_TRUE(failed.out.starts_with("dailyfill: run of Tuesday 15.12.2026 FAILED at the start: ")) << failed.out;
  EXPECT_TRUE(failed.err.starts_with("dailyfill: the day record cannot be written in the working folder " +
                                     folder_.path().string() + ": "))
      << failed.err;
  EXPECT_EQ(station.Rows("select \"Телефон1 (#)\" from Inf"), std::vector<std::vector<std::string>>{{"79160000001"}});
  EXPECT_EQ(test_support::FileBytes(folder_ / "Flag.txt"), "0\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "dailyfill.day"));
}

TEST_F(ControlWaitProgramTest, CampaignServerRestartedDuringTheWait) {
  test_support::TcpRelay relay(ServerPort(campaign_.connection_string()));
  relay.Open();
  Settings(ThroughPort(campaign_.connection_string(), relay.port()), "60s");
  const auto program = Start(folder_.path(), {}, kWorkingDay);
  ASSERT_FALSE(WaitForProgramBackends().empty());
  relay.Close();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  MarkToday();
  relay.Open();
  const Outcome outcome = Wait(*program, folder_.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("dailyfill: warning: the control wait lost the campaign database")) << outcome.err;
  EXPECT_NE(outcome.err.find("\ndailyfill: the control wait reaches campaign database ("), std::string::npos)
      << outcome.err;
  const std::string log = test_support::FileBytes(folder_ / "When.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// An administrator's fast restart of the campaign server during the wait ends the program's
// session (57P01): the wait goes on, and the run completes once the mark comes. The server is
// the test's own: the shared one must stay up.
TEST_F(ControlWaitProgramTest, CampaignServerRestartedByItsAdministratorDuringTheWait) {
  test_support::OwnPostgres own;
  const std::string connection = "odbc:" + own.connection_string();
  test_support::LoadSchema(*db::Connect(connection, folder_.path()), "postgresql", "campaign");
  Settings(connection, "60s");
  const auto program = Start(folder_.path(), {}, kWorkingDay);
  ASSERT_GT(stopped::ProgramDoing(folder_.path(), "waiting for the control mark", *program), 0);
  // A try is made at once, the next a second later: the session is open by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  own.Restart();
  db::Connect(connection, folder_.path())
      ->Execute("insert into ctrl_lst_obz (date_update) values ('2026-12-15 05:00:00')");
  const Outcome outcome = Wait(*program, folder_.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("dailyfill: warning: the control wait lost the campaign database")) << outcome.err;
  EXPECT_NE(outcome.out.find("control wait "), std::string::npos) << outcome.out;
}

TEST_F(ControlWaitProgramTest, MisconfiguredCampaignDatabaseFailsAtOnce) {
  const std::string wrong_password = std::regex_replace(campaign_.connection_string(), std::regex("Pwd=[^;]*"),
                                                        "Pwd=not-the-password");
  const struct {
    std::string connection;
    const char* cause;
  } cases[] = {
      {wrong_password, "password authentication failed"},
      {"odbc:Driver={No Such Driver};Server=127.0.0.1", "Can't open lib 'No Such Driver'"},
      {"odbc:DSN=no-such-dsn", "IM002"},
  };
  for (const auto& c : cases) {
    Settings(c.connection, "1h");
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = RunProgram(folder_.path(), {}, kWorkingDay);
    EXPECT_EQ(outcome.status, 1) << c.connection;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.connection;
    EXPECT_NE(outcome.err.find(c.cause), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("lost"), std::string::npos) << outcome.err;
  }
}

// A stop while the control query waits in the server for a lock: the cancel reaches the server,
// the query ends, and the run unwinds as after a failure (the lock's line cleared, which an
// abandoned run leaves).
TEST_F(ControlWaitProgramTest, StopCancelsAControlQueryWaitingInTheServer) {
  Settings(campaign_.connection_string(), "1h");
  WriteFile("dailyfill.ini", test_support::FileBytes(folder_ / "dailyfill.ini") +
                                 "[report]\nmetrics_file = run.prom\nlog_file = run.log\n");
  // Held by a session of its own: in its transaction the server's activity view would not change.
  const std::unique_ptr<db::Connection> holder = db::Connect(campaign_.connection_string(), folder_.path());
  holder->Execute("begin");
  holder->Execute("lock table ctrl_lst_obz in access exclusive mode");
  const auto program = Start(folder_.path(), {}, kWorkingDay);
  bool waiting = false;
  for (int i = 0; i < 200 && !waiting; ++i) {
    waiting = !campaign_.Rows("select pid from pg_stat_activity where datname = current_database() and "
                              "backend_type = 'client backend' and wait_event_type = 'Lock'").empty();
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(waiting) << "the program's count never waited for the lock";
  const pid_t pid = stopped::ProgramDoing(folder_.path(), "waiting for the control mark", *program);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const Outcome outcome = Wait(*program, folder_.path());
  holder->Execute("rollback");
  stopped::ExpectStopped(folder_.path(), outcome, 143,
                         "stopped by SIGTERM while waiting for the control mark of 15.12.2026");
}

// A stop while the control query hangs in a server that no longer answers, not even the cancel:
// abandoned after the grace time as the watchdog abandons a hung try, its end still written.
TEST_F(ControlWaitProgramTest, StopDuringAHungControlQueryIsAbandonedWithItsEndWritten) {
  Settings(campaign_.connection_string(), "1h");
  WriteFile("dailyfill.ini", test_support::FileBytes(folder_ / "dailyfill.ini") +
                                 "[report]\nmetrics_file = run.prom\nlog_file = run.log\n");
  const auto program = Start(folder_.path(), {}, kWorkingDay);
  ASSERT_FALSE(WaitForProgramBackends().empty());
  // Every server process of the program's paused, one that appears later too, for two seconds
  // (a second is the pause between tries): after them, a count is sent that the server never
  // answers, nor the cancel.
  std::vector<pid_t> paused;
  for (int step = 0; step < 20; ++step) {
    for (const pid_t backend : ProgramBackends()) {
      if (std::find(paused.begin(), paused.end(), backend) != paused.end()) continue;
      ASSERT_EQ(::kill(backend, SIGSTOP), 0);
      paused.push_back(backend);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const pid_t pid = stopped::ProgramDoing(folder_.path(), "waiting for the control mark", *program);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const Outcome outcome = Wait(*program, folder_.path());
  for (const pid_t backend : paused) ::kill(backend, SIGCONT);
  EXPECT_EQ(outcome.status, 143) << outcome.err;
  const std::string line = "dailyfill: stopped by SIGTERM while waiting for the control mark of 15.12.2026";
  EXPECT_NE(outcome.err.find(line), std::string::npos) << outcome.err;
  EXPECT_NE(test_support::FileBytes(folder_ / "run.log").find(line), std::string::npos);
  const std::string metrics = test_support::FileBytes(folder_ / "run.prom");
  EXPECT_NE(metrics.find("\ndailyfill_last_run_exit_code{campaign=\"dailyfill\"} 143\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\ndailyfill_last_run_success{campaign=\"dailyfill\"} 0\n"), std::string::npos) << metrics;
  // Nothing of the hung thread was unwound: the system released the lock, the line stays.
  EXPECT_EQ(platform::ReadFolderLockHolder(folder_.path()), std::nullopt);
  EXPECT_NE(test_support::FileBytes(folder_ / "dailyfill.lock"), "");
}

}  // namespace control_wait
#endif
