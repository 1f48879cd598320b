#include "platform/system_file.h"

#include <windows.h>

#include <io.h>

#include <array>
#include <cerrno>
#include <cwctype>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/wide_text_windows.h"

namespace platform {
namespace {

// The reasons a person meets most read as on POSIX (and as the C runtime gave them before);
// the rest in the system's words.
std::string Reason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
      return std::strerror(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::strerror(EEXIST);
    default:
      return SystemErrorText(error);
  }
}

[[noreturn]] void Fail(DWORD error) { throw Failure(Reason(error)); }

HANDLE HandleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

struct Opening {
  DWORD access;
  DWORD sharing;
  DWORD disposition;
  DWORD flags;
};

Opening OpeningOf(FileOpening opening) {
  // The C runtime's sharing of the files it opens, kept for the run's text files and the lock.
  constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;
  switch (opening) {
    case FileOpening::kReading:
      return {GENERIC_READ, kShared, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    case FileOpening::kAppending:
      return {FILE_APPEND_DATA | SYNCHRONIZE, kShared, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    case FileOpening::kAppendingCreating:
      return {FILE_APPEND_DATA | SYNCHRONIZE, kShared, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL};
    case FileOpening::kLock:
      return {GENERIC_READ | GENERIC_WRITE, kShared, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT};
    case FileOpening::kLockReading:
      return {GENERIC_READ, kShared, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT};
    case FileOpening::kNewPrivate:
      // Takes the folder's inherited access list.
      return {GENERIC_WRITE | DELETE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL};
    case FileOpening::kExamining:
      return {GENERIC_READ | DELETE, kShared | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT};
    case FileOpening::kReadingNamed:
      return {GENERIC_READ, kShared | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    case FileOpening::kAppendingNamed:
      // A log named in the settings is written itself, never through a link put in its place.
      return {FILE_APPEND_DATA | SYNCHRONIZE, kShared | FILE_SHARE_DELETE, OPEN_ALWAYS,
              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT};
  }
  return {GENERIC_READ, kShared, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
}

// Marks an open file to be removed when its last handle closes.
bool RemoveOnClose(HANDLE file) {
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove) != 0;
}

// Renames the open file through its own handle, so that it stays open and locked until it carries
// its new name.
bool RenameOpenFile(HANDLE file, const std::filesystem::path& to, bool replace_existing) {
  const std::wstring name = to.wstring();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace_existing ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.c_str(), rename->FileNameLength);
  return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

// A reader that opened the target without sharing delete access (a monitoring collector reading
// the metrics file, the station reading its list) blocks a rename over it until it closes the
// file, which takes a moment: the rename is tried again for about a second.
constexpr int kRenameTries = 20;
constexpr DWORD kRenamePauseMs = 50;

bool RenameOpenFileRetrying(HANDLE file, const std::filesystem::path& to, bool replace_existing) {
  for (int attempt = 1;; ++attempt) {
    if (RenameOpenFile(file, to, replace_existing)) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kRenameTries) return false;
    Sleep(kRenamePauseMs);
  }
}

// Flushes a file just moved: "", or why the share refused it. A failure to write throws.
std::string FlushedThrough(HANDLE file) {
  if (FlushFileBuffers(file)) return "";
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_ACCESS_DENIED ||
      error == ERROR_INVALID_PARAMETER) {
    return Reason(error);
  }
  Fail(error);
}

}  // namespace

const bool kLocksBlockReaders = true;

std::optional<SystemFile> SystemFile::Open(const std::filesystem::path& path, FileOpening opening) {
  const Opening how = OpeningOf(opening);
  // Not inherited by child processes: no security attributes.
  const HANDLE file = CreateFileW(path.c_str(), how.access, how.sharing, nullptr, how.disposition, how.flags, nullptr);
  if (file != INVALID_HANDLE_VALUE) return SystemFile(reinterpret_cast<std::intptr_t>(file));
  const DWORD error = GetLastError();
  const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  if (how.disposition == OPEN_EXISTING && missing) return std::nullopt;
  if (opening == FileOpening::kNewPrivate && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) {
    return std::nullopt;
  }
  Fail(error);
}

SystemFile::SystemFile(std::intptr_t native) : native_(native) {}

SystemFile::SystemFile(SystemFile&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  if (this != &other) {
    if (native_ != -1) CloseHandle(HandleOf(native_));
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

SystemFile::~SystemFile() {
  if (native_ != -1) CloseHandle(HandleOf(native_));
}

std::size_t SystemFile::Read(char* buffer, std::size_t size) {
  DWORD count = 0;
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(HandleOf(native_), buffer, chunk, &count, nullptr)) Fail(GetLastError());
  return count;
}

void SystemFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(HandleOf(native_), bytes.data(), chunk, &written, nullptr)) Fail(GetLastError());
    bytes.remove_prefix(written);
  }
}

std::string SystemFile::ReadAt(std::int64_t offset, std::size_t size) noexcept {
  std::string bytes(size, '\0');
  OVERLAPPED position = At(offset);
  DWORD count = 0;
  if (!ReadFile(HandleOf(native_), bytes.data(), static_cast<DWORD>(size), &count, &position)) count = 0;
  bytes.resize(count);
  return bytes;
}

void SystemFile::WriteAt(std::int64_t offset, std::string_view bytes) noexcept {
  OVERLAPPED position = At(offset);
  DWORD count = 0;
  WriteFile(HandleOf(native_), bytes.data(), static_cast<DWORD>(bytes.size()), &count, &position);
}

void SystemFile::TruncateTo(std::int64_t size) noexcept {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  SetFileInformationByHandle(HandleOf(native_), FileEndOfFileInfo, &end, sizeof end);
}

FileKind SystemFile::Kind() {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(HandleOf(native_), &information)) Fail(GetLastError());
  const bool plain = (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  using std::filesystem::file_type;
  file_type type = file_type::unknown;
  switch (GetFileType(HandleOf(native_))) {
    case FILE_TYPE_DISK:
      type = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0        ? file_type::directory
             : (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? file_type::symlink
                                                                                   : file_type::regular;
      break;
    case FILE_TYPE_PIPE:
      type = file_type::fifo;
      break;
    case FILE_TYPE_CHAR:
      type = file_type::character;
      break;
    default:
      break;
  }
  return {.regular = plain && type == file_type::regular,
          .type = type,
          .links = static_cast<long>(information.nNumberOfLinks),
          .owned_by_this_account = true};
}

bool SystemFile::TryLockByte(std::int64_t offset) {
  // The system releases the lock when the process ends, however it ends.
  OVERLAPPED position = At(offset);
  if (LockFileEx(HandleOf(native_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &position)) {
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION) return false;
  Fail(error);
}

// Windows locks are mandatory: another handle reading the locked byte fails with
// ERROR_LOCK_VIOLATION. That tells a held lock without taking it. (wine does not enforce this,
// so there the read succeeds whether or not the lock is held.)
bool SystemFile::ByteLockedByAnother(std::int64_t offset) {
  OVERLAPPED position = At(offset);
  char byte = 0;
  DWORD count = 0;
  if (ReadFile(HandleOf(native_), &byte, 1, &count, &position)) return false;
  return GetLastError() == ERROR_LOCK_VIOLATION;
}

void SystemFile::UnlockByte(std::int64_t offset) noexcept {
  OVERLAPPED position = At(offset);
  UnlockFileEx(HandleOf(native_), 0, 1, 0, &position);
}

// A file opened kNewPrivate shares no delete access: nobody else can rename or remove it.
bool SystemFile::NamedBy(const std::filesystem::path&) { return true; }

bool SystemFile::RemoveIfNamed(const std::filesystem::path&) noexcept { return RemoveOnClose(HandleOf(native_)); }

void SystemFile::GiveAccessAndSync(const std::filesystem::path&, TargetAccess) {
  if (!FlushFileBuffers(HandleOf(native_))) Fail(GetLastError());
}

std::string SystemFile::ReplaceAndClose(const std::filesystem::path& name, const std::filesystem::path& target,
                                        TargetAccess access, Replacing replacing) {
  const bool keep_access_list = replacing == Replacing::kWhateverIsThere && access == TargetAccess::kKeepTargets &&
                                GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!keep_access_list) {
    if (!RenameOpenFileRetrying(HandleOf(native_), target, replacing == Replacing::kWhateverIsThere)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) throw TargetTaken(target);
      Fail(error);
    }
    // The write-through of the move (what MoveFileEx's MOVEFILE_WRITE_THROUGH asks), on the file's
    // own handle, which keeps it locked until it carries its new name: flushing the moved file
    // commits the file system's record of the move.
    const std::string refused = FlushedThrough(HandleOf(native_));
    CloseHandle(HandleOf(std::exchange(native_, -1)));
    return refused;
  }
  // ReplaceFileW keeps the replaced file's access list (a rename keeps the new file's), but needs
  // the new file closed. Only this run cleans its working folder, under the folder lock, so
  // nothing takes the file in between.
  CloseHandle(HandleOf(std::exchange(native_, -1)));
  if (!ReplaceFileW(target.c_str(), name.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    Fail(GetLastError());
  }
  // ReplaceFileW has no write-through of its own: the replaced file is flushed in its place.
  const HANDLE replaced = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (replaced == INVALID_HANDLE_VALUE) return Reason(GetLastError());
  const std::string refused = FlushedThrough(replaced);
  CloseHandle(replaced);
  return refused;
}

void SystemFile::Close() {
  if (!CloseHandle(HandleOf(std::exchange(native_, -1)))) Fail(GetLastError());
}

void CheckReplaceable(const std::filesystem::path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;
    Fail(error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw Failure(std::string("it is a folder"));
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) throw Failure(std::string("it is read-only"));
}

bool IsDeviceName(const std::filesystem::path& path) {
  const std::wstring text = path.native();
  // The device namespace: \\.\pipe\name, \\.\COM1, \\.\PhysicalDrive0.
  if (text.starts_with(L"\\\\.\\") || text.starts_with(L"//./")) return true;
  // The reserved names, in any folder and with any extension ("nul.txt" too), blanks after them ignored.
  std::wstring stem = path.filename().native();
  for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
  stem = stem.substr(0, stem.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  static constexpr std::array<const wchar_t*, 6> kNames = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* name : kNames) {
    if (stem == name) return true;
  }
  return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) && stem[3] >= L'0' &&
         stem[3] <= L'9';
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  if (IsDeviceName(path)) return std::nullopt;
  // No access asked: the attributes alone, which a file held open by others without sharing still
  // gives; the backup semantics open a folder too.
  const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

const bool kNamesIgnoreCase = true;

std::FILE* OpenStreamForReading(const std::filesystem::path& path) {
  std::FILE* stream = ::_wfopen(path.c_str(), L"rb");
  if (stream == nullptr || GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) == FILE_TYPE_DISK) {
    return stream;
  }
  std::fclose(stream);
  throw Failure(std::string("it is not a regular file"));
}

}  // namespace platform
