#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/regular_file_open.h"

namespace platform {
namespace {

// Closes the descriptor it holds when it goes.
class OpenFile {
 public:
  explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
  ~OpenFile() {
    if (descriptor_ >= 0) file_calls::Close(descriptor_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int get() const { return descriptor_; }
  int Close() {
    const int result = file_calls::Close(descriptor_);
    descriptor_ = -1;
    return result;
  }

 private:
  int descriptor_;
};

[[noreturn]] void Fail(const std::filesystem::path& path, const char* action, int error) {
  throw Failure({.file = PathText(path), .action = action, .cause = std::strerror(error)});
}

}  // namespace

std::string NotRegularText(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::directory: return "a folder, not a regular file";
    case file_type::fifo: return "a FIFO, not a regular file";
    case file_type::character: return "a character device, not a regular file";
    case file_type::block: return "a block device, not a regular file";
    case file_type::socket: return "a socket, not a regular file";
    default: return "not a regular file";
  }
}

std::string NotARegularFile(const std::filesystem::path& path) {
  if (IsDeviceName(path)) return "a device name, not a regular file";
  std::error_code ignored;
  const auto type = std::filesystem::status(path, ignored).type();
  using std::filesystem::file_type;
  if (type == file_type::regular || type == file_type::not_found || type == file_type::none) return "";
  return NotRegularText(type);
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t limit) {
  const int descriptor = OpenRegularFile(path, RegularFileUse::kRead);
  if (descriptor < 0) return std::nullopt;
  OpenFile file(descriptor);
  std::string bytes;
  char buffer[16384];
  while (bytes.size() < limit) {
    const long count = file_calls::Read(file.get(), buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (count < 0) Fail(path, "cannot read", errno);
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

void AppendToRegularFile(const std::filesystem::path& path, std::string_view bytes) {
  OpenFile file(OpenRegularFile(path, RegularFileUse::kAppend));
  for (std::size_t done = 0; done < bytes.size();) {
    const long written = file_calls::Write(file.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0) Fail(path, "cannot write", errno);
    done += static_cast<std::size_t>(written);
  }
  if (file.Close() != 0) Fail(path, "cannot write", errno);
}

}  // namespace platform
