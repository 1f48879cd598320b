#pragma once
// A program a test starts, in a working directory of its choice, with standard output and error
// going to files.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class ChildProcess {
 public:
  // Starts command[0] (searched on PATH when it has no folder) with the rest as arguments.
  ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& working_directory,
               const std::filesystem::path& out_file, const std::filesystem::path& err_file);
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
