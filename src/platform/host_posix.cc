/*
 * POSIX process id and host name for the folder lock's line.
 */
#include "platform/host.h"

#include <unistd.h>

#include <climits>

namespace platform {

long CurrentProcessId() { return static_cast<long>(::getpid()); }

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less keeps the zeroed last byte as terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return "(unknown)";
  return name;
}

}  // namespace platform
