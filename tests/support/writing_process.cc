/*
 * Starts a helper process on the target, waits for its ready mark, then finds its temporary file
 * by diffing the target folder's temporary-file listing before and after launch; failures throw.
 */
#include "support/writing_process.h"

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/path_text.h"
#include "platform/temporary_file.h"
#include "support/file_bytes.h"

namespace test_support {
namespace {

std::set<std::filesystem::path> TemporaryFiles(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (platform::IsTemporaryFileName(entry.path().filename())) files.insert(entry.path());
  }
  return files;
}

}  // namespace

WritingProcess::WritingProcess(const std::filesystem::path& program, const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  // Taken before launch so temporary files already in the folder are not mistaken for the new one.
  const auto before = TemporaryFiles(folder);
  const auto ready = scratch_ / "ready";
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{platform::PathText(program), platform::PathText(target), platform::PathText(ready)},
      scratch_.path(), scratch_ / "stdout.txt", scratch_ / "stderr.txt");
  // Polls every 10 ms, up to 3000 times (about 30 seconds), stopping early if the child exits.
  for (int i = 0; i < 3000 && !std::filesystem::exists(ready) && process_->Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!std::filesystem::exists(ready)) {
    // The child's stderr is appended so a failed start shows its cause.
    throw std::runtime_error("the writing process did not start: " + FileBytes(scratch_ / "stderr.txt"));
  }
  for (const auto& file : TemporaryFiles(folder)) {
    // With several new temporary files, the last in the set's path order wins.
    if (!before.contains(file)) file_ = file;
  }
  if (file_.empty()) throw std::runtime_error("the writing process left no temporary file");
}

WritingProcess::~WritingProcess() = default;

}  // namespace test_support
