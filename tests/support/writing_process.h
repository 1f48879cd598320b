#pragma once
// WritingProcess: another process in the middle of replacing a file (tests/helpers/
// temporary_file_writer), with its temporary file on disk and locked; destroying it kills the
// process, as a run is killed, and leaves that file behind.

#include <filesystem>
#include <memory>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace test_support {

class WritingProcess {
 public:
  // Starts `program` replacing `target` and waits until its temporary file is written.
  WritingProcess(const std::filesystem::path& program, const std::filesystem::path& target);
  ~WritingProcess();
  WritingProcess(const WritingProcess&) = delete;
  WritingProcess& operator=(const WritingProcess&) = delete;

  // The temporary file the process writes.
  const std::filesystem::path& file() const { return file_; }

 private:
  TempFolder scratch_;  // its output and its ready mark
  std::unique_ptr<ChildProcess> process_;
  std::filesystem::path file_;
};

}  // namespace test_support
