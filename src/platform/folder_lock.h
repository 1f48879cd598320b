#pragma once
// One run at a time per working folder: an exclusive lock on a file in that folder, held by the
// process until it ends or the lock is released. The lock file also holds a line saying who holds
// it and what that process is doing, for the operator and for a refused run to show.
//
// The lock file must be a plain file with one name, owned by the account of the run: a link, a
// second name or anything else planted at its name is refused, named and left untouched, since
// the run would otherwise write its line through it into another file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_file.h"

namespace platform {

class FolderLock {
 public:
  // Takes the lock at once and records this process and `activity`, or fails with "another
  // dailyfill run holds the folder <folder> (<what the holder recorded>)", or with "refusing the
  // lock file <file>: <why>".
  explicit FolderLock(const std::filesystem::path& folder, std::string_view activity = "starting");
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Records what the holder does now ("filling"), keeping the process, host and start time; a
  // stop of the run names it (SetStopActivity).
  void SetActivity(std::string_view activity);

 private:
  std::string holder_;  // "process 4711 on host alpha since 15.12.2026 06:00:00"
  SystemFile file_;
};

// What the process holding `folder`'s lock recorded ("process 4711 on host alpha since
// 15.12.2026 06:00:00: waiting for the control mark of 15.12.2026"), read without taking the
// lock, so that a run starting meanwhile is never refused because of the read; nullopt when no
// process holds it. Empty for the moment between a holder taking the lock and writing its line.
// A lock file that is no plain file with one name is refused as the run would refuse it.
std::optional<std::string> ReadFolderLockHolder(const std::filesystem::path& folder);

}  // namespace platform
