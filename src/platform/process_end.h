#pragma once
// ProcessEnd: a run's process ends once, by one path. The run's thread ends it when the run
// returns or fails (Finish); another thread ends it when the run's thread cannot be waited for
// (Abandon: a stop whose run did not come back in time, the control wait's watchdog with a hung
// try). Whichever comes first writes the end (the failure, the summary, the metrics) through
// `write_end`; whoever comes after writes nothing.

#include <functional>
#include <mutex>
#include <string>

namespace platform {

class ProcessEnd {
 public:
  // `failure` is "" after a run that succeeded.
  using WriteEnd = std::function<void(int exit_status, const std::string& failure)>;
  explicit ProcessEnd(WriteEnd write_end);

  // From the run's thread: writes the end and gives the status for main to return. When another
  // thread has taken the end, waits for it to end the process.
  int Finish(int exit_status, const std::string& failure);
  // From another thread: writes the end and ends the process at once (std::_Exit: the run's
  // thread is in a call that does not return, and nothing of it is unwound; the system releases
  // the folder lock). Returns, writing nothing, when the run's thread is ending the process.
  void Abandon(int exit_status, const std::string& failure);

 private:
  WriteEnd write_end_;
  std::mutex mutex_;
  bool taken_ = false;
};

}  // namespace platform
