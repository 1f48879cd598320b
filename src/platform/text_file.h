#pragma once
// The run's text files: every line ends with CR LF.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/temporary_file.h"

namespace platform {

// Failures are platform::Failure naming the file: "/work/Flag.txt: File not found",
// "cannot write /work/Flag.txt: No space left on device".

// Every file is opened without blocking and only when it is a regular file: a FIFO, a device or a
// folder fails naming what it is ("/work/Flag.txt: a FIFO, not a regular file").

// Opens `path` (which must exist; otherwise "File not found"), appends `line` and CR LF, closes it.
void AppendLine(const std::filesystem::path& path, std::string_view line);

// Appends `bytes` as they are to `path`, creating it (readable by all) when it is missing.
void AppendCreating(const std::filesystem::path& path, std::string_view bytes);

// Opens `path` for appending as AppendLine does and closes it, writing nothing: fails as
// AppendLine would where the file cannot take a line.
void OpenForAppending(const std::filesystem::path& path);

// The first line of `path` without its line end ("" for an empty file). A missing file fails
// with "File not found".
std::string ReadFirstLine(const std::filesystem::path& path);

// `path` opened for reading bytes as a C stream, or nullptr with errno set (ENOENT when it is
// missing); a file that is not a regular file fails naming it.
std::FILE* OpenForReading(const std::filesystem::path& path);

// Writes a file's whole new content to a TemporaryFile beside it, then Commit() renames it over
// the target, so the target is never seen half-written and nobody else can slip a file or a link
// in its place. Destroyed without Commit(), it removes the temporary file and leaves the target.
class ReplacingTextFile {
 public:
  // Creates the temporary file; fails naming the target if its folder cannot be written.
  ReplacingTextFile(std::filesystem::path target, TargetAccess access);
  ReplacingTextFile(const ReplacingTextFile&) = delete;
  ReplacingTextFile& operator=(const ReplacingTextFile&) = delete;

  // Writes `bytes` and CR LF.
  void WriteLine(std::string_view bytes);
  // Writes `bytes` as they are, for a file whose lines end otherwise.
  void Write(std::string_view bytes);
  // Puts the whole content on disk under the temporary name, with its access, and fails if the
  // target cannot be replaced (a directory there, say); nothing more can be written. After it,
  // only the rename itself can fail.
  void Flush();
  // Flushes if needed, then renames the temporary file over the target; with kNeverAnother, onto
  // a name no file has (TargetTaken where one has it: the temporary file is then removed).
  void Commit(Replacing replacing = Replacing::kWhateverIsThere);
  // From here on the temporary file stays where it is if the rename never comes (a failure, a
  // stop): its presence then tells a later start that the target was never replaced.
  void KeepUnlessCommitted() { temporary_.Keep(); }
  const std::filesystem::path& target() const { return target_; }
  // The bytes written so far: the target's size once replaced.
  std::uintmax_t size() const { return size_; }

 private:
  void WriteBuffer();

  std::filesystem::path target_;
  TemporaryFile temporary_;
  std::string buffer_;
  std::uintmax_t size_ = 0;
  bool flushed_ = false;
  bool committed_ = false;
};

// Replaces `path`'s content with the single line `line`, keeping the replaced file's access (see
// ReplacingTextFile).
void ReplaceWithLine(const std::filesystem::path& path, std::string_view line);

// Replaces `path`'s content with `bytes` as they are, the new file readable by all.
void ReplaceWithBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform
