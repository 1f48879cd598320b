/*
 * Answers terminal.h's questions with POSIX calls: isatty on standard error, a JOURNAL_STREAM
 * match against its device and inode, and ignoring SIGPIPE.
 */
#include "platform/terminal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat status {};
  if (stream == nullptr || ::fstat(STDERR_FILENO, &status) != 0) return false;
  // Both numbers print in decimal, so only "8:1234" matches st_dev 8, st_ino 1234.
  return std::string(stream) == std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

void KeepRunningWhenOutputIsClosed() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
