#pragma once
// A program a test starts, in a working directory of its choice, with standard output and error
// going to files, on the real clock or under faketime.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class ChildProcess {
 public:
  // Starts command[0] (searched on PATH when it has no folder) with the rest as arguments. With a
  // `fake_time` ("2026-12-15 08:30:00"), the program's clock starts there, through libfaketime
  // (under wine, wine and the program in it: command[0] must then be a Windows program).
  ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& working_directory,
               const std::filesystem::path& out_file, const std::filesystem::path& err_file,
               const std::string& fake_time = "");
  // Whether a program can be started under faketime here: not on Windows outside wine.
  static bool CanFakeTime();
  // Stops the program if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running();
  // Waits for the end: the exit status, or -1 when the program did not exit by itself.
  int Wait();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace test_support
