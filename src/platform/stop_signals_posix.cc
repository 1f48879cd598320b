#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace platform {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

StopRequest RequestOf(int signal_number) {
  const char* name = signal_number == SIGTERM ? "SIGTERM" : signal_number == SIGINT ? "SIGINT" : "SIGHUP";
  return {.signal_number = signal_number, .name = name};
}

// A self-pipe: the handler may only write a byte, the catching thread does the rest. A 0 byte
// tells the thread to end.
int pipe_ends[2] = {-1, -1};
std::thread catching;

extern "C" void OnStopSignal(int signal_number) {
  const int saved = errno;
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], &byte, 1);
  errno = saved;
}

}  // namespace

void StartCatching(std::function<void(const StopRequest&)> caught) {
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return;  // the signals keep their default: they end the process
  catching = std::thread([caught = std::move(caught)] {
    for (;;) {
      char byte = 0;
      const ssize_t count = ::read(pipe_ends[0], &byte, 1);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0 || byte == 0) return;
      caught(RequestOf(byte));
    }
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Calls the signal interrupts are taken up again, so that no driver sees an error of it.
  action.sa_flags = SA_RESTART;
  for (int signal_number : kStopSignals) ::sigaction(signal_number, &action, nullptr);
}

void StopCatching() {
  if (!catching.joinable()) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) ::sigaction(signal_number, &action, nullptr);
  const char end = 0;
  [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], &end, 1);
  catching.join();
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  pipe_ends[0] = pipe_ends[1] = -1;
}

}  // namespace platform
