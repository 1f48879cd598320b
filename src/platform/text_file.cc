#include "platform/text_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"

namespace platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Lines are gathered and written in chunks of about this many bytes.
constexpr std::size_t kWriteChunk = 64 * 1024;

[[noreturn]] void Fail(std::string_view what, const std::filesystem::path& path, std::string cause) {
  throw Failure({.file = PathText(path), .action = std::string(what), .cause = std::move(cause)});
}

[[noreturn]] void Fail(std::string_view what, const std::filesystem::path& path, int error) {
  Fail(what, path, std::string(std::strerror(error)));
}

// Opens an existing file; a missing one is reported with the run's own wording.
int OpenExisting(const std::filesystem::path& path, int flags) {
  const int descriptor = file_calls::Open(path, flags);
  if (descriptor < 0) {
    if (errno == ENOENT) throw Failure({.file = PathText(path), .cause = "File not found"});
    Fail("cannot open", path, errno);
  }
  return descriptor;
}

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) file_calls::Close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  // Closes now so that a failed close (e.g. a late write error) is reported.
  int Close() {
    const int result = file_calls::Close(descriptor_);
    descriptor_ = -1;
    return result;
  }

 private:
  int descriptor_;
};

void WriteAll(int descriptor, const std::filesystem::path& path, std::string_view bytes) {
  Descriptor file(descriptor);
  for (std::size_t done = 0; done < bytes.size();) {
    const long written = file_calls::Write(file.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0) Fail("cannot write", path, errno);
    done += static_cast<std::size_t>(written);
  }
  if (file.Close() != 0) Fail("cannot write", path, errno);
}

}  // namespace

void AppendLine(const std::filesystem::path& path, std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + kLineEnd.size());
  bytes.append(line).append(kLineEnd);
  WriteAll(OpenExisting(path, O_WRONLY | O_APPEND), path, bytes);
}

void OpenForAppending(const std::filesystem::path& path) {
  WriteAll(OpenExisting(path, O_WRONLY | O_APPEND), path, {});
}

void AppendCreating(const std::filesystem::path& path, std::string_view bytes) {
  const int descriptor = file_calls::Open(path, O_WRONLY | O_APPEND | O_CREAT);
  if (descriptor < 0) Fail("cannot open", path, errno);
  WriteAll(descriptor, path, bytes);
}

std::string ReadFirstLine(const std::filesystem::path& path) {
  Descriptor file(OpenExisting(path, O_RDONLY));
  std::string line;
  char buffer[4096];
  for (;;) {
    const long count = file_calls::Read(file.get(), buffer, sizeof buffer);
    if (count < 0) Fail("cannot read", path, errno);
    if (count == 0) return line;
    const std::string_view chunk(buffer, static_cast<std::size_t>(count));
    const std::size_t end = chunk.find_first_of("\r\n");
    line.append(chunk.substr(0, end));
    if (end != std::string_view::npos) return line;
  }
}

std::FILE* OpenForReading(const std::filesystem::path& path) { return file_calls::OpenStream(path, "rb"); }

ReplacingTextFile::ReplacingTextFile(std::filesystem::path target, TargetAccess access) : target_(std::move(target)) {
  const std::string error = temporary_.Create(target_, access);
  if (!error.empty()) Fail("cannot write", target_, error);
}

void ReplacingTextFile::WriteLine(std::string_view bytes) {
  Write(bytes);
  Write(kLineEnd);
}

void ReplacingTextFile::Write(std::string_view bytes) {
  if (flushed_) throw std::logic_error("written to " + PathText(target_) + " after it was flushed");
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteChunk) WriteBuffer();
}

void ReplacingTextFile::WriteBuffer() {
  const std::string error = temporary_.Write(buffer_);
  if (!error.empty()) Fail("cannot write", target_, error);
  buffer_.clear();
}

void ReplacingTextFile::Flush() {
  if (flushed_) return;
  WriteBuffer();
  // The content must be on disk before the new name points at it.
  std::string error = temporary_.Flush();
  if (!error.empty()) Fail("cannot write", target_, error);
  error = temporary_.CheckReplaceable();
  if (!error.empty()) Fail("cannot replace", target_, error);
  flushed_ = true;
}

void ReplacingTextFile::Commit() {
  if (committed_) return;
  Flush();
  const std::string error = temporary_.ReplaceTarget();
  if (!error.empty()) Fail("cannot replace", target_, error);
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
