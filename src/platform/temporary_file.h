#pragma once
// TemporaryFile: the new content of a file that is about to be replaced, written beside it under a
// name nobody can guess, created new (never an existing file, never through a link) and locked by
// this process until it has replaced its target or been removed. The lock tells a live writer's
// file from a dead run's leftover in a folder that other runs and hosts share.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Who may read the file once it has replaced its target.
enum class TargetAccess {
  // Readable by every account (0644 on POSIX, whatever the umask); on Windows the folder's
  // inherited access list. The station reads its files under an account of its own.
  kReadableByAll,
  // As the file it replaces: its mode and, where this account may set it, its group on POSIX; its
  // access list on Windows. A missing target gets kReadableByAll's.
  kKeepTargets,
};

class TemporaryFile {
 public:
  TemporaryFile();
  // Removes the file unless it replaced its target.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Each call below returns "" or the system's reason for its failure.

  // Creates the file for `target` in the target's folder, under a fresh name from the system's
  // random source.
  std::string Create(const std::filesystem::path& target, TargetAccess access);
  // Creates the file for `target` at exactly `name`, refusing any name that exists, a link
  // included. Create() goes through it.
  std::string CreateNamed(const std::filesystem::path& target, const std::filesystem::path& name,
                          TargetAccess access);

  std::string Write(std::string_view bytes);
  // Gives the file its access and puts its content on disk.
  std::string Flush();
  // Whether the target can be replaced: the reason it cannot (a directory there, say), or "".
  std::string CheckReplaceable() const;
  // Renames the file over its target, still holding the lock; then releases it.
  std::string ReplaceTarget();

  const std::filesystem::path& name() const { return name_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::filesystem::path target_;
  std::filesystem::path name_;
  TargetAccess access_ = TargetAccess::kReadableByAll;
  bool replaced_ = false;
};

// Whether `file_name` is the name of one of this job's temporary files.
bool IsTemporaryFileName(const std::filesystem::path& file_name);

// Removes `file`, one of this job's temporary files, if it is a regular file that no process holds
// locked; returns whether it did.
bool RemoveIfAbandoned(const std::filesystem::path& file);

// Removes from `folder` this job's temporary files that no live process holds: the leftovers of
// runs that were killed. Anything else, and anything that cannot be read or locked, stays.
// Returns how many were removed; a folder that cannot be read removes none.
int RemoveLeftoverTemporaryFiles(const std::filesystem::path& folder);

}  // namespace platform
