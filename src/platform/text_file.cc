#include "platform/text_file.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/stop_signals.h"
#include "platform/system_file.h"

namespace platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Lines are gathered and written in chunks of about this many bytes.
constexpr std::size_t kWriteChunk = 64 * 1024;

// What the system's failures below are about: the file and what was being done with it.
FailureContext About(const std::filesystem::path& path, std::string_view what) {
  return {.file = PathText(path), .action = std::string(what)};
}

// Opens an existing regular file without blocking; a missing one is reported with the run's own
// wording.
SystemFile OpenExisting(const std::filesystem::path& path, FileOpening opening) {
  std::optional<SystemFile> file = OpenRegularFile(path, opening);
  if (!file) throw Failure({.file = PathText(path), .cause = "File not found"});
  return std::move(*file);
}

void WriteAll(SystemFile file, const std::filesystem::path& path, std::string_view bytes) {
  const FailureScope scope(About(path, "cannot write"));
  file.Write(bytes);
  // Closed now so that a late write error is reported.
  file.Close();
}

}  // namespace

void AppendLine(const std::filesystem::path& path, std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + kLineEnd.size());
  bytes.append(line).append(kLineEnd);
  WriteAll(OpenExisting(path, FileOpening::kAppending), path, bytes);
}

void OpenForAppending(const std::filesystem::path& path) {
  WriteAll(OpenExisting(path, FileOpening::kAppending), path, {});
}

void AppendCreating(const std::filesystem::path& path, std::string_view bytes) {
  std::optional<SystemFile> file;
  {
    const FailureScope scope(About(path, "cannot open"));
    file = SystemFile::Open(path, FileOpening::kAppendingCreating);
  }
  WriteAll(std::move(*file), path, bytes);
}

std::string ReadFirstLine(const std::filesystem::path& path) {
  SystemFile file = OpenExisting(path, FileOpening::kReading);
  const FailureScope scope(About(path, "cannot read"));
  std::string line;
  char buffer[4096];
  for (;;) {
    const std::size_t count = file.Read(buffer, sizeof buffer);
    if (count == 0) return line;
    const std::string_view chunk(buffer, count);
    const std::size_t end = chunk.find_first_of("\r\n");
    line.append(chunk.substr(0, end));
    if (end != std::string_view::npos) return line;
  }
}

std::FILE* OpenForReading(const std::filesystem::path& path) {
  RequireRegularFileOrNone(path);
  const FailureScope scope(About(path, "cannot open"));
  return OpenStreamForReading(path);
}

ReplacingTextFile::ReplacingTextFile(std::filesystem::path target, TargetAccess access) : target_(std::move(target)) {
  const FailureScope scope(About(target_, "cannot write"));
  temporary_.Create(target_, access);
}

void ReplacingTextFile::WriteLine(std::string_view bytes) {
  Write(bytes);
  Write(kLineEnd);
}

void ReplacingTextFile::Write(std::string_view bytes) {
  // A stopped run writes nothing more: the file is abandoned and its temporary file removed.
  ThrowIfStopped();
  if (flushed_) throw std::logic_error("written to " + PathText(target_) + " after it was flushed");
  buffer_.append(bytes);
  size_ += bytes.size();
  if (buffer_.size() >= kWriteChunk) WriteBuffer();
}

void ReplacingTextFile::WriteBuffer() {
  const FailureScope scope(About(target_, "cannot write"));
  temporary_.Write(buffer_);
  buffer_.clear();
}

void ReplacingTextFile::Flush() {
  if (flushed_) return;
  WriteBuffer();
  FailureScope scope(About(target_, "cannot write"));
  // The content must be on disk before the new name points at it.
  temporary_.Flush();
  scope.context.action = "cannot replace";
  temporary_.CheckReplaceable();
  flushed_ = true;
}

void ReplacingTextFile::Commit(Replacing replacing) {
  if (committed_) return;
  Flush();
  const FailureScope scope(About(target_, "cannot replace"));
  try {
    temporary_.ReplaceTarget(replacing);
  } catch (const TargetTaken&) {
    // Certainly never renamed: nothing to keep for a later start to find.
    temporary_.Keep(false);
    throw;
  }
  committed_ = true;
}

void ReplaceWithLine(const std::filesystem::path& path, std::string_view line) {
  ReplacingTextFile file(path, TargetAccess::kKeepTargets);
  file.WriteLine(line);
  file.Commit();
}

void ReplaceWithBytes(const std::filesystem::path& path, std::string_view bytes) {
  ReplacingTextFile file(path, TargetAccess::kReadableByAll);
  file.Write(bytes);
  file.Commit();
}

}  // namespace platform
