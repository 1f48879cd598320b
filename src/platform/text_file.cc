#include "platform/text_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"

namespace platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

[[noreturn]] void Fail(std::string_view what, const std::filesystem::path& path, int error) {
  throw Failure({.file = PathText(path), .action = std::string(what), .cause = std::strerror(error)});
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

}  // namespace

void AppendLine(const std::filesystem::path& path, std::string_view line) {
  Descriptor file(OpenExisting(path, O_WRONLY | O_APPEND));
  std::string bytes;
  bytes.reserve(line.size() + kLineEnd.size());
  bytes.append(line).append(kLineEnd);
  for (std::size_t done = 0; done < bytes.size();) {
    const long written = file_calls::Write(file.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0) Fail("cannot write", path, errno);
    done += static_cast<std::size_t>(written);
  }
  if (file.Close() != 0) Fail("cannot write", path, errno);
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

ReplacingTextFile::ReplacingTextFile(std::filesystem::path target) : target_(std::move(target)) {
  temporary_ = target_;
  temporary_ += fmt::format(".{}.tmp", file_calls::ProcessId());
  errno = 0;
  out_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!out_) Fail("cannot write", target_, errno != 0 ? errno : EIO);
}

ReplacingTextFile::~ReplacingTextFile() {
  if (committed_) return;
  out_.close();
  std::error_code ignored;
  std::filesystem::remove(temporary_, ignored);
}

void ReplacingTextFile::WriteLine(std::string_view bytes) {
  if (flushed_) throw std::logic_error("line written to " + PathText(target_) + " after it was flushed");
  errno = 0;
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out_.write(kLineEnd.data(), static_cast<std::streamsize>(kLineEnd.size()));
  if (!out_) Fail("cannot write", target_, errno != 0 ? errno : EIO);
}

void ReplacingTextFile::Flush() {
  if (flushed_) return;
  errno = 0;
  out_.flush();
  if (!out_) Fail("cannot write", target_, errno != 0 ? errno : EIO);
  out_.close();
  if (out_.fail()) Fail("cannot write", target_, errno != 0 ? errno : EIO);

  // The content must be on disk before the new name points at it.
  {
    Descriptor written(file_calls::Open(temporary_, O_RDWR));
    if (written.get() < 0 || file_calls::Sync(written.get()) != 0) Fail("cannot write", target_, errno);
  }
  flushed_ = true;
}

void ReplacingTextFile::Commit() {
  if (committed_) return;
  Flush();

  const std::string error = file_calls::Replace(temporary_, target_);
  if (!error.empty()) throw Failure({.file = PathText(target_), .action = "cannot replace", .cause = error});
  committed_ = true;
}

void ReplaceWithLine(const std::filesystem::path& path, std::string_view line) {
  ReplacingTextFile file(path);
  file.WriteLine(line);
  file.Commit();
}

}  // namespace platform
