#include "platform/temporary_file.h"

#include <array>
#include <string_view>
#include <system_error>

#include "platform/path_text.h"
#include "platform/random_bytes.h"

namespace platform {
namespace {

// "<target's name>.dailyfill-<32 hex digits>.tmp": the target shows what the file was for, the
// marker and the digits tell the job's own files from anyone else's, and the name never ends in
// ".txt", so the station never takes it for a list.
constexpr std::string_view kMarker = ".dailyfill-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomBytes = 16;
constexpr std::size_t kDigits = 2 * kRandomBytes;

// A fresh name fails only when a cleanup takes the file in the instant between its creation and
// its lock, or by a collision nobody will see; a few tries cover both.
constexpr int kCreateTries = 4;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string TemporaryFile::Create(const std::filesystem::path& target, TargetAccess access) {
  std::string error;
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    std::array<unsigned char, kRandomBytes> random{};
    error = RandomBytes(random.data(), random.size());
    if (!error.empty()) return error;
    std::string name = PathText(target.filename());
    name += kMarker;
    for (unsigned char byte : random) {
      name += "0123456789abcdef"[byte >> 4];
      name += "0123456789abcdef"[byte & 0xF];
    }
    name += kSuffix;
    error = CreateNamed(target, target.parent_path() / PathFromUtf8(name), access);
    if (error.empty()) return error;
  }
  return error;
}

bool IsTemporaryFileName(const std::filesystem::path& file_name) {
  const std::string name = PathText(file_name);
  const std::size_t tail = kMarker.size() + kDigits + kSuffix.size();
  if (name.size() <= tail || !name.ends_with(kSuffix)) return false;
  const std::string_view rest = std::string_view(name).substr(name.size() - tail);
  if (!rest.starts_with(kMarker)) return false;
  for (char c : rest.substr(kMarker.size(), kDigits)) {
    if (!IsLowerHex(c)) return false;
  }
  return true;
}

int RemoveLeftoverTemporaryFiles(const std::filesystem::path& folder) {
  int removed = 0;
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (IsTemporaryFileName(entry->path().filename()) && RemoveIfAbandoned(entry->path())) ++removed;
  }
  return removed;
}

}  // namespace platform
