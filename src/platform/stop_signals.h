#pragma once
// Stopping a run from outside: on POSIX SIGTERM (systemd's stop, a shutdown), SIGINT (Ctrl+C) and
// SIGHUP (the terminal gone); on Windows Ctrl+C, Ctrl+Break and closing the console (Windows
// gives a console process about five seconds before it ends it). A stop ends the run the way a
// failure does; a shell and systemd show 128 + the signal's number as its exit status.
//
// At a stop, the run's thread meets it at its next pause (SystemClock::Sleep) or line written to
// a replacing text file (ThrowIfStopped throws Stopped), and a statement in progress is cancelled
// through the caller's hook; the run then unwinds as after any failure, its lock released and its
// temporary files removed. What has not come back within kStopGrace is abandoned: the caller's
// abandon hook writes the end and ends the process, as the control wait's watchdog does with a
// hung try.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace platform {

struct StopRequest {
  int signal_number = 0;      // SIGTERM's 15; on Windows the C runtime's number the event stands for
  std::string name;           // "SIGTERM", "Ctrl+C"
  std::string activity = {};  // what the process was doing when the stop came (see SetStopActivity)
};

// Well below the time a service manager waits before it kills (systemd's TimeoutStopSec, 90 s by
// default; Windows' five seconds for a closed console).
inline constexpr std::chrono::seconds kStopGrace{3};

// The stop asked for, if any.
std::optional<StopRequest> RequestedStop();

// "stopped by SIGTERM while waiting for the control mark of 15.12.2026": the stop and what the
// process was doing when it came.
std::string StopMessage(const StopRequest& stop);

// Records what the process does now, for the stop's line; the folder lock's holder records its
// activity here ("" when it lets go).
void SetStopActivity(std::string_view activity);

// The process writes its end from now on: a stop no longer interrupts a pause, a statement or a
// file written, so that the end (the metrics file among it) goes out whole.
void BeginProcessEnd();

// The failure the run's thread raises when it meets a stop.
class Stopped final : public Failure {
 public:
  explicit Stopped(const StopRequest& stop);
};

// Throws Stopped once a stop is asked for.
void ThrowIfStopped();

// Waits for `duration` or until a stop is asked for; false when stopped. Sleeps in short steps
// rather than on a timed condition wait: the program tests shift the clock with libfaketime,
// which moves the monotonic clock such a wait measures without intercepting the wait itself.
bool SleepUnlessStopped(std::chrono::milliseconds duration);

// Catches the stop signals while it lives (one in a process). At the first: `on_stop` (cancelling
// what the run's thread waits for) runs on a thread of its own, then the run's thread has
// kStopGrace to end the process; after it, `abandon` must end it. Later signals change nothing.
// Destroyed, it lets the signals go and abandons nothing: the process is ending.
class StopSignals {
 public:
  using Hook = std::function<void(const StopRequest&)>;
  StopSignals(Hook on_stop, Hook abandon);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void Caught(const StopRequest& stop);

  Hook on_stop_;
  Hook abandon_;
};

// Of the platform: catches the stop signals from now on, handing each to `caught` on a thread
// that may block; StopCatching() gives them their default handling again.
void StartCatching(std::function<void(const StopRequest&)> caught);
void StopCatching();

}  // namespace platform
