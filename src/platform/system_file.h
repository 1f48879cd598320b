#pragma once
// SystemFile: an open file of the operating system, and the file calls the platform layer's file
// logic is built on (the run's text files, its temporary files, the folder lock). Only
// system_file_posix.cc and system_file_windows.cc differ per platform; the logic above them is
// written once.
//
// Failures throw platform::Failure whose own context is the system's reason alone: the caller's
// FailureScope names the file and what was being done, as the caller knows best which file a
// person must look at (a temporary file's target, say). Outcomes a caller acts on are answers,
// not failures: a missing file, a name already taken, a lock another holds.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace platform {

enum class FileOpening {
  // The run's own text files: an existing file, never waiting on a pipe or a device and never
  // becoming the controlling terminal; for reading, or with every write at its end.
  kReading,
  kAppending,
  kAppendingCreating,  // the same, created readable by all when missing
  // The folder lock's file: read and write, created when missing, never through a link (a
  // reparse point on Windows), never waiting on a pipe or a device.
  kLock,
  kLockReading,  // the lock's file, for reading only, in the same way
  // A temporary file: created new (never an existing name, a link included), for writing. Only
  // this account may open it until its access is given; on Windows others may read it, but
  // neither write, rename nor remove it while it is open.
  kNewPrivate,
  // Reading a file found in a folder (and, on Windows, removing it), never through a link, never
  // waiting on a pipe or a device.
  kExamining,
  // A file an operator names (the settings, the metrics, the log), never waiting on a pipe or a
  // device and never becoming the controlling terminal: an existing one for reading, links
  // followed, or one appended to (the log), created readable by all when missing, never through a
  // link (one put in its place during a run would take the lines elsewhere).
  kReadingNamed,
  kAppendingNamed,
};

// What a file is, read from the open file itself.
struct FileKind {
  bool regular = false;  // a plain file: no folder, pipe, device or link
  std::filesystem::file_type type = std::filesystem::file_type::unknown;
  long links = 0;        // the names it has
  bool owned_by_this_account = false;  // on Windows always true: the lock file's owner is not read
};

// Who may read a temporary file once it has replaced its target.
// Whether a replacement may take the place of a file already at its target.
enum class Replacing {
  kWhateverIsThere,  // the job's own file, replaced
  kNeverAnother,     // a new file: one already there is another's and stays
};

// The target of a rename that must not replace what is there holds a file already.
class TargetTaken : public Failure {
 public:
  explicit TargetTaken(const std::filesystem::path& target);
};

enum class TargetAccess {
  // Readable by every account (0644 on POSIX, whatever the umask); on Windows the folder's
  // inherited access list. The station reads its files under an account of its own.
  kReadableByAll,
  // As the file it replaces: its mode and, where this account may set it, its group on POSIX; its
  // access list on Windows. A missing target gets kReadableByAll's.
  kKeepTargets,
};

// Whether a lock keeps other handles from reading the bytes it covers (Windows: locks are
// mandatory there). A reader then tells a held lock by reading the locked byte, which must exist.
extern const bool kLocksBlockReaders;

class SystemFile {
 public:
  // Opens `path` as `opening` says. nullopt when no file has that name (for opening an existing
  // file) or when the name is already taken (kNewPrivate).
  static std::optional<SystemFile> Open(const std::filesystem::path& path, FileOpening opening);

  SystemFile(SystemFile&& other) noexcept;
  SystemFile& operator=(SystemFile&& other) noexcept;
  ~SystemFile();

  // Up to `size` bytes; 0 at the end.
  std::size_t Read(char* buffer, std::size_t size);
  // All of `bytes`.
  void Write(std::string_view bytes);
  // For the lock file's line, which only people read: what could be read, "" on failure; writes
  // and truncations that fail are left as they are.
  std::string ReadAt(std::int64_t offset, std::size_t size) noexcept;
  void WriteAt(std::int64_t offset, std::string_view bytes) noexcept;
  void TruncateTo(std::int64_t size) noexcept;

  FileKind Kind();

  // An exclusive lock of one byte (it may lie past the end), held until unlocked or closed, by
  // the open file: two opens exclude each other even in one process. False when another holds it.
  // (On POSIX a file open for reading only takes a shared lock, which a holder still refuses.)
  bool TryLockByte(std::int64_t offset);
  // Whether another open file holds the byte, without taking it.
  bool ByteLockedByAnother(std::int64_t offset);
  void UnlockByte(std::int64_t offset) noexcept;

  // Whether `path` names this open file still (a cleanup may have removed it and another file
  // taken the name).
  bool NamedBy(const std::filesystem::path& path);
  // Removes the file if `path` still names it: at once on POSIX, when it closes on Windows
  // (a file opened kNewPrivate or kExamining). Whether it did.
  bool RemoveIfNamed(const std::filesystem::path& path) noexcept;

  // A temporary file's last steps: its access as `access` says of `target`, its content on disk.
  void GiveAccessAndSync(const std::filesystem::path& target, TargetAccess access);
  // Renames the file, named `name`, over `target` (keeping the replaced file's access list on
  // Windows where `access` asks it), closes it and puts the rename on disk, so that a lost host
  // does not take it back: the folder synced on POSIX, the file flushed through after its move on
  // Windows. Returns "", or why the folder or the share refused that (a share that takes no sync,
  // a folder that may not be read): the rename stands, only whether it outlives a lost host is
  // not known. A failure to write it to disk throws.
  // With `replacing` kNeverAnother, a file already at `target` is left as it is and TargetTaken
  // thrown: another run's file of the same name, in a folder several runs share.
  std::string ReplaceAndClose(const std::filesystem::path& name, const std::filesystem::path& target,
                              TargetAccess access, Replacing replacing = Replacing::kWhateverIsThere);

  // Closes now, reporting a late write error; the destructor closes silently.
  void Close();

 private:
  explicit SystemFile(std::intptr_t native);
  std::intptr_t native_;  // a descriptor on POSIX, a HANDLE on Windows; -1 when closed
};

// Why `target` cannot be replaced by a rename (a folder there, a FIFO or a device, say); throws
// that reason. A link there is replaced itself, not followed.
void CheckReplaceable(const std::filesystem::path& target);

// Whether `path` names a device rather than a file: on Windows NUL, CON, COM1, \\.\pipe\...
// in any folder; never on POSIX.
bool IsDeviceName(const std::filesystem::path& path);

// What a file or folder is, whatever names lead to it: its device and number on POSIX, its
// volume's serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` names, links followed, looked at without opening it for reading or
// writing (so never waiting on a pipe or a device); nullopt when nothing is there or it cannot be
// looked at, and for a device name.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// Whether two names that differ only in letter case name the same file (Windows), or not (POSIX).
extern const bool kNamesIgnoreCase;

// `path` opened for reading bytes as a C stream, or nullptr with errno set; opened without
// blocking, and refused ("it is not a regular file") when it is not a regular file once open.
std::FILE* OpenStreamForReading(const std::filesystem::path& path);

}  // namespace platform
