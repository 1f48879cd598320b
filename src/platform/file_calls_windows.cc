#include "platform/file_calls.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/wide_text_windows.h"

namespace platform::file_calls {

int Open(const std::filesystem::path& path, int flags) {
  return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
  return ::_wfopen(path.c_str(), std::wstring(mode, mode + std::char_traits<char>::length(mode)).c_str());
}

long Read(int descriptor, char* buffer, std::size_t size) {
  return ::_read(descriptor, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

long Write(int descriptor, const char* bytes, std::size_t size) {
  return ::_write(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

int Close(int descriptor) { return ::_close(descriptor); }

// FlushFileBuffers on the descriptor's handle.
int Sync(int descriptor) { return ::_commit(descriptor); }

long ProcessId() { return static_cast<long>(::_getpid()); }

std::string Replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A plain rename fails over an existing file on Windows; write-through returns only once the
  // new name is on disk.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  return SystemErrorText(GetLastError());
}

}  // namespace platform::file_calls
