#pragma once
// The run's text files: every line ends with CR LF.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace platform {

// Failures are platform::Failure naming the file: "/work/Flag.txt: File not found",
// "cannot write /work/Flag.txt: No space left on device".

// Opens `path` (which must exist; otherwise "File not found"), appends `line` and CR LF, closes it.
void AppendLine(const std::filesystem::path& path, std::string_view line);

// The first line of `path` without its line end ("" for an empty file). A missing file fails
// with "File not found".
std::string ReadFirstLine(const std::filesystem::path& path);

// `path` opened for reading bytes as a C stream, or nullptr with errno set.
std::FILE* OpenForReading(const std::filesystem::path& path);

// Writes a file's whole new content under a temporary name in the same folder (not ending in
// ".txt"), then Commit() flushes it and renames it over the target, so the target is never seen
// half-written. Destroyed without Commit(), it removes the temporary file and leaves the target.
class ReplacingTextFile {
 public:
  // Creates the temporary file; fails naming the target if its folder cannot be written.
  explicit ReplacingTextFile(std::filesystem::path target);
  ~ReplacingTextFile();
  ReplacingTextFile(const ReplacingTextFile&) = delete;
  ReplacingTextFile& operator=(const ReplacingTextFile&) = delete;

  // Writes `bytes` and CR LF.
  void WriteLine(std::string_view bytes);
  // Puts the whole content on disk under the temporary name; nothing more can be written.
  void Flush();
  // Flushes if needed, then renames the temporary file over the target.
  void Commit();
  const std::filesystem::path& target() const { return target_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::ofstream out_;
  bool flushed_ = false;
  bool committed_ = false;
};

// Replaces `path`'s content with the single line `line` (see ReplacingTextFile).
void ReplaceWithLine(const std::filesystem::path& path, std::string_view line);

}  // namespace platform
