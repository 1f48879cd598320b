/*
 * Opens a file by name for reading or appending and returns a C-runtime descriptor only if it is a
 * disk file. Reserved device names are refused before anything is opened. CreateFileW shares read,
 * write and delete with other processes. The handle is then checked to be a disk file and wrapped
 * in a descriptor. A file that is missing when reading returns -1; other failures throw Failure
 * naming the file.
 */
#include "platform/regular_file_open.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cwctype>
#include <string>

#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/wide_text_windows.h"

namespace platform {
namespace {

// Upper-cases each character with towupper, so "nul" and "Nul" match the table.
std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

}  // namespace

bool IsDeviceName(const std::filesystem::path& path) {
  const std::wstring text = path.native();
  // The device namespace: \\.\pipe\name, \\.\COM1, \\.\PhysicalDrive0.
  if (text.starts_with(L"\\\\.\\") || text.starts_with(L"//./")) return true;
  // The reserved names, in any folder and with any extension ("nul.txt" too), blanks after them ignored.
  std::wstring stem = Upper(path.filename().native());
  // A stem with no dot is kept whole; "nul .txt" becomes "NUL " here and "NUL" once the blanks go.
  stem = stem.substr(0, stem.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  static constexpr std::array<const wchar_t*, 6> kNames = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* name : kNames) {
    if (stem == name) return true;
  }
  // COM or LPT followed by exactly one digit: "COM1" and "LPT9" match, "COM10" and "COMX" do not.
  return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) && stem[3] >= L'0' &&
         stem[3] <= L'9';
}

int OpenRegularFile(const std::filesystem::path& path, RegularFileUse use) {
  // The name is refused before CreateFileW, which would otherwise open the device itself.
  if (IsDeviceName(path)) throw Failure({.file = PathText(path), .cause = "a device name, not a regular file"});
  const bool reading = use == RegularFileUse::kRead;
  // FILE_APPEND_DATA only allows writes at the end. OPEN_ALWAYS creates a missing file to append
  // to.
  HANDLE handle = CreateFileW(path.c_str(), reading ? GENERIC_READ : FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              reading ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A missing folder also counts as a missing file, but only when reading.
    if (reading && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) return -1;
    std::error_code ignored;
    const auto type = std::filesystem::status(path, ignored).type();
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) {
      throw Failure({.file = PathText(path), .cause = NotRegularText(type)});
    }
    throw Failure({.file = PathText(path), .action = "cannot open", .cause = SystemErrorText(error)});
  }
  // A disk file; a pipe, a console or another character device is none.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    throw Failure({.file = PathText(path), .cause = "a device, not a regular file"});
  }
  // Once this succeeds, the descriptor owns the handle, so closing the descriptor closes it. Until
  // then the handle is still this code's to close.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                         (reading ? _O_RDONLY : _O_WRONLY | _O_APPEND) | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    throw Failure({.file = PathText(path), .action = "cannot open", .cause = "no file descriptor is left"});
  }
  return descriptor;
}

}  // namespace platform
