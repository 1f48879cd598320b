#pragma once
// One run at a time per working folder: an exclusive lock on a file in that folder, held by the
// process until it ends or the lock is released.

#include <filesystem>

namespace platform {

class FolderLock {
 public:
  // Takes the lock at once or fails with "another dailyfill run holds the folder <folder>".
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int descriptor_ = -1;
};

}  // namespace platform
