/*
 * The first caller of Finish or Abandon, under one mutex and the taken_ flag, runs BeginProcessEnd
 * and writes the end; a later Finish sleeps for good, a later Abandon just returns.
 */
#include "platform/process_end.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/stop_signals.h"

namespace platform {

ProcessEnd::ProcessEnd(WriteEnd write_end) : write_end_(std::move(write_end)) {}

int ProcessEnd::Finish(int exit_status, const std::string& failure) {
  {
    const std::lock_guard lock(mutex_);
    if (!taken_) {
      taken_ = true;
      BeginProcessEnd();
      write_end_(exit_status, failure);
      return exit_status;
    }
  }
  // Another thread wrote the end and is ending the process.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void ProcessEnd::Abandon(int exit_status, const std::string& failure) {
  const std::lock_guard lock(mutex_);
  if (taken_) return;
  taken_ = true;
  BeginProcessEnd();
  write_end_(exit_status, failure);
  // Ends at once without unwinding or atexit handlers, the mutex still held.
  std::_Exit(exit_status);
}

}  // namespace platform
