#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

[[noreturn]] void Fail(std::string_view what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(fmt::format("{} {}: {}", what, path.string(), std::strerror(error)));
}

// Opens an existing file; a missing one is reported with the run's own wording.
int OpenExisting(const std::filesystem::path& path, int flags) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    if (errno == ENOENT) throw std::runtime_error("File not found");
    Fail("cannot open", path, errno);
  }
  return descriptor;
}

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  // Closes now so that a failed close (e.g. a late write error) is reported.
  int Close() {
    const int result = ::close(descriptor_);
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
    const ssize_t written = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", path, errno);
    }
    done += static_cast<std::size_t>(written);
  }
  if (file.Close() != 0) Fail("cannot write", path, errno);
}

std::string ReadFirstLine(const std::filesystem::path& path) {
  Descriptor file(OpenExisting(path, O_RDONLY));
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", path, errno);
    }
    if (count == 0) return line;
    const std::string_view chunk(buffer, static_cast<std::size_t>(count));
    const std::size_t end = chunk.find_first_of("\r\n");
    line.append(chunk.substr(0, end));
    if (end != std::string_view::npos) return line;
  }
}

ReplacingTextFile::ReplacingTextFile(std::filesystem::path target) : target_(std::move(target)) {
  temporary_ = target_;
  temporary_ += fmt::format(".{}.tmp", ::getpid());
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
  if (committed_) throw std::logic_error("line written to " + target_.string() + " after it was replaced");
  errno = 0;
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out_.write(kLineEnd.data(), static_cast<std::streamsize>(kLineEnd.size()));
  if (!out_) Fail("cannot write", target_, errno != 0 ? errno : EIO);
}

void ReplacingTextFile::Commit() {
  if (committed_) return;
  errno = 0;
  out_.flush();
  if (!out_) Fail("cannot write", target_, errno != 0 ? errno : EIO);
  out_.close();
  if (out_.fail()) Fail("cannot write", target_, errno != 0 ? errno : EIO);

  // The content must be on disk before the new name points at it.
  {
    Descriptor written(::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC));
    if (written.get() < 0 || ::fsync(written.get()) != 0) Fail("cannot write", target_, errno);
  }

  std::error_code error;
  std::filesystem::rename(temporary_, target_, error);
  if (error) throw std::runtime_error(fmt::format("cannot replace {}: {}", target_.string(), error.message()));
  committed_ = true;
}

void ReplaceWithLine(const std::filesystem::path& path, std::string_view line) {
  ReplacingTextFile file(path);
  file.WriteLine(line);
  file.Commit();
}

}  // namespace platform
