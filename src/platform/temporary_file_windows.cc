#include "platform/temporary_file.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/wide_text_windows.h"

namespace platform {
namespace {

// The lock covers one byte far past any content, so that it never stands in the way of a reader
// (Windows locks are mandatory) while a cleanup can still test for it.
constexpr DWORD kLockOffsetHigh = 0x40000000;

bool LockNow(HANDLE file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Marks an open file to be removed when its last handle closes.
bool RemoveOnClose(HANDLE file) {
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove) != 0;
}

// Renames the open file through its own handle, so that it stays open and locked until it carries
// its new name.
bool RenameOpenFile(HANDLE file, const std::filesystem::path& to) {
  const std::wstring name = to.wstring();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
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

bool RenameOpenFileRetrying(HANDLE file, const std::filesystem::path& to) {
  for (int attempt = 1;; ++attempt) {
    if (RenameOpenFile(file, to)) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kRenameTries) return false;
    Sleep(kRenamePauseMs);
  }
}

}  // namespace

struct TemporaryFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

TemporaryFile::TemporaryFile() : handle_(std::make_unique<Handle>()) {}

TemporaryFile::~TemporaryFile() {
  if (replaced_ || name_.empty()) return;
  if (handle_->file == INVALID_HANDLE_VALUE) {
    DeleteFileW(name_.c_str());
    return;
  }
  RemoveOnClose(handle_->file);
  CloseHandle(handle_->file);
}

std::string TemporaryFile::CreateNamed(const std::filesystem::path& target, const std::filesystem::path& name,
                                       TargetAccess access) {
  if (handle_->file != INVALID_HANDLE_VALUE) return "a temporary file is already open";
  // CREATE_NEW refuses any existing name, a link included. Others may read the file but neither
  // write, rename nor remove it while it is open; it takes the folder's inherited access list.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemErrorText(GetLastError());
  if (!LockNow(file)) {
    const DWORD error = GetLastError();
    RemoveOnClose(file);
    CloseHandle(file);
    return SystemErrorText(error);
  }
  handle_->file = file;
  target_ = target;
  name_ = name;
  access_ = access;
  replaced_ = false;
  return {};
}

std::string TemporaryFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle_->file, bytes.data(), chunk, &written, nullptr)) return SystemErrorText(GetLastError());
    bytes.remove_prefix(written);
  }
  return {};
}

std::string TemporaryFile::Flush() {
  if (!FlushFileBuffers(handle_->file)) return SystemErrorText(GetLastError());
  return {};
}

std::string TemporaryFile::CheckReplaceable() const {
  const DWORD attributes = GetFileAttributesW(target_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? std::string() : SystemErrorText(error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return "it is read-only";
  return {};
}

std::string TemporaryFile::ReplaceTarget() {
  const bool keep_access_list = access_ == TargetAccess::kKeepTargets &&
                                GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!keep_access_list) {
    if (!RenameOpenFileRetrying(handle_->file, target_)) return SystemErrorText(GetLastError());
    replaced_ = true;
    CloseHandle(handle_->file);
    handle_->file = INVALID_HANDLE_VALUE;
    return {};
  }
  // ReplaceFileW keeps the replaced file's access list (a rename keeps the new file's), but needs
  // the new file closed. Only this run cleans its working folder, under the folder lock, so
  // nothing takes the file in between.
  CloseHandle(handle_->file);
  handle_->file = INVALID_HANDLE_VALUE;
  if (!ReplaceFileW(target_.c_str(), name_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return SystemErrorText(GetLastError());
  }
  replaced_ = true;
  return {};
}

bool RemoveIfAbandoned(const std::filesystem::path& file) {
  // A live writer shares no delete access: its file cannot even be opened here. The lock is
  // tested as well, for a writer between its creation and its rename.
  HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool removed = GetFileInformationByHandle(opened, &information) &&
                       (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                       LockNow(opened) && RemoveOnClose(opened);
  CloseHandle(opened);
  return removed;
}

}  // namespace platform
