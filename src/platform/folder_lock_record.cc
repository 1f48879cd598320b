#include "platform/folder_lock_record.h"

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/host.h"
#include "platform/path_text.h"
#include "platform/system_file.h"

namespace platform {

std::filesystem::path FolderLockFile(const std::filesystem::path& folder) { return folder / "dailyfill.lock"; }

std::string FolderLockHolderIdentity() {
  SystemClock clock;
  const LocalTime now = clock.Now();
  return fmt::format("process {} on host {} since {} {:02}:{:02}:{:02}", CurrentProcessId(), HostName(),
                     DateText(now), now.hour, now.minute, now.second);
}

std::string FolderLockRecord(std::string_view holder, std::string_view activity) {
  std::string line = fmt::format("{}: {}", holder, activity);
  // A line end or a NUL byte would end the line early for a reader.
  for (char& c : line) {
    if (c == '\0' || c == '\n' || c == '\r') c = ' ';
  }
  constexpr auto kLongest = static_cast<std::size_t>(kFolderLockByte) - 1;  // room for the line end
  if (line.size() > kLongest) line.resize(kLongest);
  line += '\n';
  // Up to and with the locked byte, so that the byte exists for a reader to run into the lock.
  if (kLocksBlockReaders) line.resize(static_cast<std::size_t>(kFolderLockByte) + 1, '\0');
  return line;
}

std::string FolderLockHolderFrom(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find_first_of(std::string_view("\n\0", 2))));
}

std::string HeldFolderMessage(const std::filesystem::path& folder, const std::string& holder) {
  std::string message = "another dailyfill run holds the folder " + PathText(folder);
  if (!holder.empty()) message += " (" + holder + ")";
  return message;
}

}  // namespace platform
