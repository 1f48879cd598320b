// The program as the scheduler starts it: command line, settings file, exit status and the
// failure report on stderr.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the program in `folder` (under faketime at `fake_time` when it is not empty).
pid_t Start(const std::filesystem::path& folder, std::vector<std::string> args, const std::string& fake_time = "") {
  if (!fake_time.empty()) args.insert(args.begin(), {"faketime", fake_time});
  args.insert(args.begin() + (fake_time.empty() ? 0 : 2), DAILYFILL_BINARY);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // its own process group, so a test can stop it with faketime's child
    if (chdir(folder.c_str()) != 0) _exit(126);
    freopen((folder / "stdout.txt").c_str(), "w", stdout);
    freopen((folder / "stderr.txt").c_str(), "w", stderr);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

Outcome Wait(pid_t pid, const std::filesystem::path& folder) {
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(folder / "stdout.txt"), Slurp(folder / "stderr.txt")};
}

Outcome RunProgram(const std::filesystem::path& folder, std::vector<std::string> args, const std::string& fake_time = "") {
  return Wait(Start(folder, std::move(args), fake_time), folder);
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
  for (const char* text : {"--config", "--verbose", "[campaign]", "poll_seconds", "[station]", "folder", "Exit status"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  const Outcome version = RunProgram(folder_.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_FALSE(version.out.empty());
}

TEST_F(ProgramTest, InvalidCommandLineOrSettingsExitWith2) {
  EXPECT_EQ(RunProgram(folder_.path(), {"--no-such-option"}).status, 2);
  EXPECT_EQ(RunProgram(folder_.path(), {"--config", "missing.ini"}).status, 2);

  WriteFile("dailyfill.ini", "[campaign]\nconnection = odbc:DSN=x;PWD=hunter2\npoll_second = 5\n");
  const Outcome bad = RunProgram(folder_.path(), {});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "dailyfill: " + (folder_ / "dailyfill.ini").string() +
                         ":3: unknown key 'poll_second' in [campaign].\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "When.txt"));
}

TEST_F(ProgramTest, FailedRunReportsOnStderrAndExitsWith1) {
  // A working day, so the run goes for the databases; no When.txt, so it fails at once.
  const Outcome failed = RunProgram(folder_.path(), {}, "2026-12-15 08:30:00");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "dailyfill: " + (folder_ / "When.txt").string() + ": File not found.\n");
}

TEST_F(ProgramTest, UnreachableDatabaseNamesItWithoutThePassword) {
  WriteFile("When.txt", "");
  WriteFile("dailyfill.ini",
            "[campaign]\nconnection = odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Uid=u;Pwd=hunter2\n");
  const Outcome failed = RunProgram(folder_.path(), {}, "2026-12-15 08:30:00");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("campaign database (odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Uid=u;Pwd=***)"),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(failed.err.find("hunter2"), std::string::npos) << failed.err;
}

TEST_F(ProgramTest, SecondRunInTheFolderFailsWhileTheFirstWaits) {
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
  std::filesystem::create_directory(folder_ / "station");
  // The first run waits for a control mark that never comes.
  std::system(("sqlite3 " + (folder_ / "campaign.db").string() + " < " DAILYFILL_SOURCE_DIR "/schema/sqlite/campaign.sql")
                  .c_str());
  test_support::TempFolder second_output;
  const pid_t first = Start(folder_.path(), {}, "2026-12-15 08:30:00");
  // Stops the first run however the test ends.
  const std::unique_ptr<void, std::function<void(void*)>> stop_first(reinterpret_cast<void*>(1), [first](void*) {
    kill(-first, SIGTERM);
    waitpid(first, nullptr, 0);
  });
  // Until the first run has written its start line it may not hold the lock yet.
  for (int i = 0; i < 200 && Slurp(folder_ / "When.txt").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(Slurp(folder_ / "When.txt").empty());

  const pid_t second_pid = fork();
  if (second_pid == 0) {
    if (chdir(folder_.path().c_str()) != 0) _exit(126);
    freopen((second_output / "stderr.txt").c_str(), "w", stderr);
    execl(DAILYFILL_BINARY, DAILYFILL_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(second_pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(Slurp(second_output / "stderr.txt").find("another dailyfill run holds the folder"), std::string::npos);
  const std::string log = Slurp(folder_ / "When.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  // The first run is still waiting, untouched.
  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0);
}

}  // namespace
