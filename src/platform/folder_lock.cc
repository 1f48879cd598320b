#include "platform/folder_lock.h"

#include <utility>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/folder_lock_record.h"
#include "platform/path_text.h"
#include "platform/stop_signals.h"

namespace platform {
namespace {

// The lock file, opened as `opening` says and refused unless it is a plain file with one name;
// `owned` asks also that it belong to this account. nullopt when missing (for reading).
std::optional<SystemFile> OpenLockFile(const std::filesystem::path& file, FileOpening opening, bool owned) {
  FailureScope scope({.file = PathText(file), .action = "cannot open"});
  std::optional<SystemFile> opened = SystemFile::Open(file, opening);
  if (!opened) return opened;
  const FileKind kind = opened->Kind();
  scope.context.action = "refusing the lock file";
  if (!kind.regular) throw Failure(std::string("it is not a regular file"));
  if (kind.links != 1) throw Failure(fmt::format("it has {} names (hard links)", kind.links));
  if (owned && !kind.owned_by_this_account) throw Failure(std::string("it belongs to another account"));
  return opened;
}

std::string HolderLine(SystemFile& file) {
  return FolderLockHolderFrom(file.ReadAt(0, static_cast<std::size_t>(kFolderLockByte)));
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder, std::string_view activity)
    : file_([&] {
        const std::filesystem::path path = FolderLockFile(folder);
        SystemFile file = std::move(*OpenLockFile(path, FileOpening::kLock, true));
        bool taken;
        {
          const FailureScope scope({.file = PathText(path), .action = "cannot lock"});
          taken = file.TryLockByte(kFolderLockByte);
        }
        if (!taken) throw Failure(HeldFolderMessage(folder, HolderLine(file)));
        return file;
      }()) {
  holder_ = FolderLockHolderIdentity();
  SetActivity(activity);
}

void FolderLock::SetActivity(std::string_view activity) {
  // The line is only for people to read: a full disk must not fail the run over it.
  SetStopActivity(activity);
  const std::string record = FolderLockRecord(holder_, activity);
  file_.WriteAt(0, record);
  file_.TruncateTo(static_cast<std::int64_t>(record.size()));
}

FolderLock::~FolderLock() {
  // The line of a finished run would mislead; a killed run's stays, but its lock is gone.
  file_.TruncateTo(0);
  file_.UnlockByte(kFolderLockByte);
  SetStopActivity("");
}

std::optional<std::string> ReadFolderLockHolder(const std::filesystem::path& folder) {
  const std::filesystem::path path = FolderLockFile(folder);
  // Whose file it is matters to the run taking the lock, not to a reader.
  std::optional<SystemFile> file = OpenLockFile(path, FileOpening::kLockReading, false);
  if (!file) return std::nullopt;
  bool held;
  {
    const FailureScope scope({.file = PathText(path), .action = "cannot test the lock of"});
    held = file->ByteLockedByAnother(kFolderLockByte);
  }
  if (!held) return std::nullopt;
  return HolderLine(*file);
}

}  // namespace platform
