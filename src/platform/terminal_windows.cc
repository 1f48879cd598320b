#include "platform/terminal.h"

#include <windows.h>

namespace platform {

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StandardErrorIsJournal() { return false; }

// A write to a closed pipe fails with ERROR_NO_DATA; nothing ends the process.
void KeepRunningWhenOutputIsClosed() {}

}  // namespace platform
