/*
 * Maps the file calls onto the C runtime's wide-character functions, so paths outside the narrow
 * code page still open. Every open also gets binary mode and no inheritance.
 */
#include "platform/file_calls.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <string>

namespace platform::file_calls {

int Open(const std::filesystem::path& path, int flags) {
  return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
  // The mode is widened byte by byte, which keeps ASCII modes such as "rb" intact.
  return ::_wfopen(path.c_str(), std::wstring(mode, mode + std::char_traits<char>::length(mode)).c_str());
}

long Read(int descriptor, char* buffer, std::size_t size) {
  // The count is capped at INT_MAX, so a larger request reads at most that many bytes and the
  // caller sees a short count.
  return ::_read(descriptor, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

long Write(int descriptor, const char* bytes, std::size_t size) {
  return ::_write(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

int Close(int descriptor) { return ::_close(descriptor); }

}  // namespace platform::file_calls
