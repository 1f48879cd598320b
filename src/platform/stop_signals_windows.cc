#include "platform/stop_signals.h"

#include <windows.h>

#include <utility>

namespace platform {
namespace {

std::function<void(const StopRequest&)> caught_stop;

// The numbers of the C runtime's signals, so that the statuses read as on POSIX: Ctrl+C is
// SIGINT (2), Ctrl+Break SIGBREAK (21); closing the console stands for a hang-up (SIGHUP's 1); a
// logoff or shutdown for a termination (SIGTERM's 15).
StopRequest RequestOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return {.signal_number = 2, .name = "Ctrl+C"};
    case CTRL_BREAK_EVENT:
      return {.signal_number = 21, .name = "Ctrl+Break"};
    case CTRL_CLOSE_EVENT:
      return {.signal_number = 1, .name = "closing the console"};
    default:
      return {.signal_number = 15, .name = "logoff or shutdown"};
  }
}

// Runs on a thread the system starts for the event. Returning would end the process at once
// after a close, a logoff or a shutdown (and let Ctrl+C go on): the handler waits for the end
// that the first stop brings.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  caught_stop(RequestOf(event));
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void StartCatching(std::function<void(const StopRequest&)> caught) {
  caught_stop = std::move(caught);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void StopCatching() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

}  // namespace platform
