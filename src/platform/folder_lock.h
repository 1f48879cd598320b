#pragma once
// One run at a time per working folder: an exclusive lock on a file in that folder, held by the
// process until it ends or the lock is released. The lock file also holds a line saying who holds
// it and what that process is doing, for the operator and for a refused run to show.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class FolderLock {
 public:
  // Takes the lock at once and records this process and `activity`, or fails with "another
  // dailyfill run holds the folder <folder> (<what the holder recorded>)".
  explicit FolderLock(const std::filesystem::path& folder, std::string_view activity = "starting");
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Records what the holder does now ("filling"), keeping the process, host and start time.
  void SetActivity(std::string_view activity);

 private:
  std::filesystem::path file_;
  std::string holder_;  // "process 4711 on host alpha since 15.12.2026 06:00:00"
  int descriptor_ = -1;
};

// What the process holding `folder`'s lock recorded ("process 4711 on host alpha since
// 15.12.2026 06:00:00: waiting for the control mark of 15.12.2026"), read without taking the
// lock, so that a run starting meanwhile is never refused because of the read; nullopt when no
// process holds it. Empty for the moment between a holder taking the lock and writing its line.
std::optional<std::string> ReadFolderLockHolder(const std::filesystem::path& folder);

}  // namespace platform
