#include "platform/regular_file.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/system_file.h"

namespace platform {
namespace {

// "a FIFO, not a regular file" for a type that is not regular.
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

// "1 MiB", "256 KiB", or the bytes where the limit is no whole number of either.
std::string SizeText(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return fmt::format("{} MiB", bytes / (1024 * 1024));
  if (bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::optional<SystemFile> OpenRegularFile(const std::filesystem::path& path, FileOpening opening) {
  // Opening a folder or a FIFO nobody reads fails for a reason that would hide what it is.
  RequireRegularFileOrNone(path);
  std::optional<SystemFile> file;
  std::filesystem::file_type type;
  {
    const FailureScope scope({.file = PathText(path), .action = "cannot open"});
    file = SystemFile::Open(path, opening);
    if (!file) return file;
    type = file->Kind().type;
  }
  // Something else may have taken the name since the look.
  if (type != std::filesystem::file_type::regular) throw Failure({.file = PathText(path), .cause = NotRegularText(type)});
  return file;
}

void RequireRegularFileOrNone(const std::filesystem::path& path) {
  if (const std::string what = NotARegularFile(path); !what.empty()) {
    throw Failure({.file = PathText(path), .cause = what});
  }
}

void RequireRegularFile(const std::filesystem::path& path) {
  RequireRegularFileOrNone(path);
  std::error_code ignored;
  if (std::filesystem::status(path, ignored).type() == std::filesystem::file_type::regular) return;
  throw Failure({.file = PathText(path), .cause = "File not found"});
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
  std::optional<SystemFile> file = OpenRegularFile(path, FileOpening::kReadingNamed);
  if (!file) return std::nullopt;
  const FailureScope scope({.file = PathText(path), .action = "cannot read"});
  std::string bytes;
  char buffer[16384];
  while (bytes.size() < limit) {
    const std::size_t count = file->Read(buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (count == 0) break;
    bytes.append(buffer, count);
  }
  return bytes;
}

std::optional<std::string> ReadWholeRegularFile(const std::filesystem::path& path, std::size_t limit,
                                                std::string_view what) {
  // One byte past the limit tells a file of the limit's size from a larger one.
  std::optional<std::string> bytes = ReadRegularFile(path, limit + 1);
  if (bytes && bytes->size() > limit) {
    throw Failure({.file = PathText(path), .cause = fmt::format("larger than {}: not {}", SizeText(limit), what)});
  }
  return bytes;
}

void AppendToRegularFile(const std::filesystem::path& path, std::string_view bytes) {
  SystemFile file = std::move(*OpenRegularFile(path, FileOpening::kAppendingNamed));
  const FailureScope scope({.file = PathText(path), .action = "cannot write"});
  file.Write(bytes);
  file.Close();
}

}  // namespace platform
