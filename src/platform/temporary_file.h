#pragma once
// TemporaryFile: the new content of a file that is about to be replaced, written beside it under a
// name nobody can guess, created new (never an existing file, never through a link) and locked by
// this process until it has replaced its target or been removed. The lock tells a live writer's
// file from a dead run's leftover in a folder that other runs and hosts share.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_file.h"

namespace platform {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  // Removes the file unless it replaced its target.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Failures throw platform::Failure with the system's reason; the caller's FailureScope names
  // the target.

  // Creates the file for `target` in the target's folder, under a fresh name from the system's
  // random source.
  void Create(const std::filesystem::path& target, TargetAccess access);
  // Creates the file for `target` at exactly `name`; false when anything has that name, a link
  // included, or another run's cleanup took the new file at once. Create() goes through it.
  bool CreateNamed(const std::filesystem::path& target, const std::filesystem::path& name, TargetAccess access);

  void Write(std::string_view bytes);
  // Gives the file its access and puts its content on disk.
  void Flush();
  // Fails with the reason the target cannot be replaced (a directory there, say).
  void CheckReplaceable() const;
  // Renames the file over its target, still holding the lock; then releases it and puts the
  // rename on disk (see SystemFile::ReplaceAndClose; a folder that refuses that is warned of
  // through the FolderSyncWarnings in force).
  void ReplaceTarget(Replacing replacing = Replacing::kWhateverIsThere);
  // Leaves the file in place when it is destroyed without having replaced its target: a later
  // start then finds it and knows the replacement never happened.
  void Keep(bool kept = true) { kept_ = kept; }

  const std::filesystem::path& name() const { return name_; }

 private:
  std::optional<SystemFile> file_;
  std::filesystem::path target_;
  std::filesystem::path name_;
  TargetAccess access_ = TargetAccess::kReadableByAll;
  bool replaced_ = false;
  bool kept_ = false;
};

// For its life, whoever replaces a file through a TemporaryFile in a folder that refuses the sync
// that makes the rename durable (some shares, a folder this account may not read) has `warn` told
// so, once per folder: the rename stands, and the program says it as a warning. Without one in
// force the refusal goes unsaid. One at a time.
class FolderSyncWarnings {
 public:
  explicit FolderSyncWarnings(std::function<void(const std::string& warning)> warn);
  ~FolderSyncWarnings();
  FolderSyncWarnings(const FolderSyncWarnings&) = delete;
  FolderSyncWarnings& operator=(const FolderSyncWarnings&) = delete;
};

// Has `target`'s folder take a new file for `target` (created as TemporaryFile::Create does, with
// `size` bytes written and put on disk where `size` is not 0) and removes it again: the folder's
// answer before the run needs it. Failures throw platform::Failure with the system's reason.
void ProbeNewFile(const std::filesystem::path& target, TargetAccess access, std::size_t size = 0);

// Whether `file_name` is the name of one of this job's temporary files.
bool IsTemporaryFileName(const std::filesystem::path& file_name);

// Whether `target`'s folder holds one of this job's temporary files for `target`: a replacement
// of it that was begun and never renamed over it.
bool HasTemporaryFileFor(const std::filesystem::path& target);

// Removes `file`, one of this job's temporary files, if it is a regular file that no process holds
// locked; returns whether it did.
bool RemoveIfAbandoned(const std::filesystem::path& file);

// Removes from `folder` this job's temporary files that no live process holds: the leftovers of
// runs that were killed. Anything else, and anything that cannot be read or locked, stays.
// Returns how many were removed; a folder that cannot be read removes none.
int RemoveLeftoverTemporaryFiles(const std::filesystem::path& folder);

// The same for the temporary files of `target` alone: in a folder that other campaigns share, a
// start removes only what its own files left.
int RemoveLeftoverTemporaryFilesFor(const std::filesystem::path& target);

}  // namespace platform
