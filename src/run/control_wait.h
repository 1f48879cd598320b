#pragma once
// The control wait's parts around its tries: giving up at the limit (also when a try hangs), and
// what it shows while it waits.

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/failure.h"

namespace run {

// The control mark did not come within the wait limit: an upstream fault, not one of the run.
class ControlMarkMissing final : public platform::Failure {
 public:
  // `last_failure`: why the last try could not count, when the campaign database was lost.
  ControlMarkMissing(const std::string& date_text, std::chrono::milliseconds waited, int tries,
                     std::chrono::seconds limit, const std::string& last_failure = "");
};

// "2h05m09s": a wait's length for people.
std::string WaitText(std::chrono::milliseconds waited);

// Watches the wait from a thread of its own: when the wait still runs a moment after its limit
// (a try that does not return: a driver's query timeout is enforced by the server, which helps
// nothing when the server stops answering), hands `on_limit` the give-up, which must end the
// process. Finish() (or the destructor) stops the watch; once the give-up is handed over,
// Finish() blocks so that nothing after the wait happens.
class WaitWatchdog {
 public:
  using Handler = std::function<void(const ControlMarkMissing&)>;
  // `tries` is read when the limit passes, for the message.
  WaitWatchdog(std::chrono::seconds limit, std::string date_text, const std::atomic<int>& tries, Handler on_limit);
  ~WaitWatchdog();
  WaitWatchdog(const WaitWatchdog&) = delete;
  WaitWatchdog& operator=(const WaitWatchdog&) = delete;

  void Finish();

 private:
  void Watch();

  std::chrono::seconds limit_;
  std::string date_text_;
  const std::atomic<int>& tries_;
  Handler on_limit_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// What the wait shows while it lasts: with `verbose`, a line per ten minutes of waiting; on a
// terminal (`status`), one line redrawn in place after each try, at most once a second.
class WaitProgress {
 public:
  WaitProgress(std::string date_text, std::ostream* verbose, std::ostream* status);
  // After each try that did not find the mark.
  void Tried(std::chrono::milliseconds waited, int tries);
  // Clears the status line, before another line is written or when the wait ends.
  void ClearStatus();
  ~WaitProgress();

 private:
  std::string date_text_;
  std::ostream* verbose_;
  std::ostream* status_;
  std::chrono::milliseconds next_verbose_{std::chrono::minutes(10)};
  std::chrono::milliseconds next_status_{0};
  std::size_t status_width_ = 0;
};

}  // namespace run
