#include "platform/temporary_file.h"

#include <array>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/failure.h"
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

// The lock covers one byte far past any content, so that it never stands in the way of a reader
// (Windows locks are mandatory) while a cleanup can still test for it.
constexpr std::int64_t kLockByte = std::int64_t{1} << 62;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The FolderSyncWarnings in force, and the folders it was told of.
struct SyncWarnings {
  std::mutex mutex;
  std::function<void(const std::string&)> warn;
  std::set<std::filesystem::path> folders;
};

SyncWarnings& CurrentSyncWarnings() {
  static SyncWarnings warnings;
  return warnings;
}

void WarnOfRefusedSync(const std::filesystem::path& target, const std::string& reason) {
  SyncWarnings& warnings = CurrentSyncWarnings();
  std::function<void(const std::string&)> warn;
  {
    const std::lock_guard<std::mutex> lock(warnings.mutex);
    if (!warnings.warn || !warnings.folders.insert(target.parent_path()).second) return;
    warn = warnings.warn;
  }
  warn("the folder " + PathText(target.parent_path()) + " took no sync after " + PathText(target.filename()) +
       " was replaced in it (" + reason + "): the file is in place, but a lost host may take the replacement back");
}

}  // namespace

TargetTaken::TargetTaken(const std::filesystem::path& target)
    : Failure({.file = PathText(target), .cause = "a file of that name is there already, another run's"}) {}

FolderSyncWarnings::FolderSyncWarnings(std::function<void(const std::string& warning)> warn) {
  SyncWarnings& warnings = CurrentSyncWarnings();
  const std::lock_guard<std::mutex> lock(warnings.mutex);
  warnings.warn = std::move(warn);
  warnings.folders.clear();
}

FolderSyncWarnings::~FolderSyncWarnings() {
  SyncWarnings& warnings = CurrentSyncWarnings();
  const std::lock_guard<std::mutex> lock(warnings.mutex);
  warnings.warn = nullptr;
  warnings.folders.clear();
}

TemporaryFile::~TemporaryFile() {
  if (replaced_ || name_.empty()) return;
  if (kept_) {
    file_.reset();
    return;
  }
  // Removed while still locked, so no cleanup can take a file that is about to go anyway.
  if (file_) {
    file_->RemoveIfNamed(name_);
    file_.reset();
  } else {
    std::error_code ignored;
    std::filesystem::remove(name_, ignored);  // closed by a replacement that failed
  }
}

void TemporaryFile::Create(const std::filesystem::path& target, TargetAccess access) {
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    std::array<unsigned char, kRandomBytes> random{};
    RandomBytes(random.data(), random.size());
    std::string name = PathText(target.filename());
    name += kMarker;
    for (unsigned char byte : random) {
      name += "0123456789abcdef"[byte >> 4];
      name += "0123456789abcdef"[byte & 0xF];
    }
    name += kSuffix;
    if (CreateNamed(target, target.parent_path() / PathFromUtf8(name), access)) return;
  }
  throw Failure(std::string("every fresh name was taken by another run's cleanup"));
}

bool TemporaryFile::CreateNamed(const std::filesystem::path& target, const std::filesystem::path& name,
                                TargetAccess access) {
  if (file_) throw std::logic_error("a temporary file for " + PathText(target_) + " is already open");
  std::optional<SystemFile> file = SystemFile::Open(name, FileOpening::kNewPrivate);
  if (!file) return false;
  // Another run's cleanup may lock and remove the new file before this lock is taken: then the
  // name no longer leads to it, and the caller tries another.
  if (!file->TryLockByte(kLockByte) || !file->NamedBy(name)) return false;
  file_ = std::move(file);
  target_ = target;
  name_ = name;
  access_ = access;
  replaced_ = false;
  return true;
}

void TemporaryFile::Write(std::string_view bytes) { file_->Write(bytes); }

void TemporaryFile::Flush() { file_->GiveAccessAndSync(target_, access_); }

void TemporaryFile::CheckReplaceable() const { platform::CheckReplaceable(target_); }

void TemporaryFile::ReplaceTarget(Replacing replacing) {
  const std::string refused = file_->ReplaceAndClose(name_, target_, access_, replacing);
  replaced_ = true;
  file_.reset();
  if (!refused.empty()) WarnOfRefusedSync(target_, refused);
}

bool RemoveIfAbandoned(const std::filesystem::path& file) {
  // Anything that cannot be opened, read or locked stays. On Windows a live writer shares no
  // delete access, so its file cannot even be opened here; the lock is tested as well, for a
  // writer between its creation and its rename.
  try {
    std::optional<SystemFile> opened = SystemFile::Open(file, FileOpening::kExamining);
    return opened && opened->Kind().regular && opened->TryLockByte(kLockByte) && opened->RemoveIfNamed(file);
  } catch (const Failure&) {
    return false;
  }
}

void ProbeNewFile(const std::filesystem::path& target, TargetAccess access, std::size_t size) {
  TemporaryFile probe;
  probe.Create(target, access);
  if (size == 0) return;
  probe.Write(std::string(size, '\n'));
  probe.Flush();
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

namespace {

// Whether `file_name` is one of this job's temporary files for `target`.
bool IsTemporaryFileFor(const std::filesystem::path& file_name, const std::filesystem::path& target) {
  const std::string prefix = PathText(target.filename()) + std::string(kMarker);
  const std::string name = PathText(file_name);
  return IsTemporaryFileName(file_name) && name.starts_with(prefix) &&
         name.size() == prefix.size() + kDigits + kSuffix.size();
}

}  // namespace

bool HasTemporaryFileFor(const std::filesystem::path& target) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(target.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (IsTemporaryFileFor(it->path().filename(), target)) return true;
  }
  return false;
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

int RemoveLeftoverTemporaryFilesFor(const std::filesystem::path& target) {
  int removed = 0;
  std::error_code error;
  std::filesystem::directory_iterator entry(target.parent_path(), error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (IsTemporaryFileFor(entry->path().filename(), target) && RemoveIfAbandoned(entry->path())) ++removed;
  }
  return removed;
}

}  // namespace platform
