#include "platform/stop_signals.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// Read before the state at every line written: no lock while no stop is asked for.
std::atomic<bool> stop_asked{false};

// The process's stop: asked for once, read by every thread.
struct StopState {
  std::mutex mutex;
  std::condition_variable asked;
  std::optional<StopRequest> stop;
  bool ending = false;  // the signals were let go: nothing is abandoned
  std::string activity;
};

StopState& State() {
  static StopState state;
  return state;
}

}  // namespace

std::optional<StopRequest> RequestedStop() {
  StopState& state = State();
  const std::lock_guard lock(state.mutex);
  return state.stop;
}

std::string StopMessage(const StopRequest& stop) {
  StopState& state = State();
  const std::lock_guard lock(state.mutex);
  std::string message = "stopped by " + stop.name;
  if (!state.activity.empty()) message += " while " + state.activity;
  return message;
}

void SetStopActivity(std::string_view activity) {
  StopState& state = State();
  const std::lock_guard lock(state.mutex);
  state.activity = activity;
}

Stopped::Stopped(const StopRequest& stop) : Failure(StopMessage(stop)) {}

void ThrowIfStopped() {
  if (!stop_asked.load()) return;
  if (const std::optional<StopRequest> stop = RequestedStop()) throw Stopped(*stop);
}

bool SleepUnlessStopped(std::chrono::milliseconds duration) {
  StopState& state = State();
  std::unique_lock lock(state.mutex);
  return !state.asked.wait_for(lock, duration, [&] { return state.stop.has_value(); });
}

StopSignals::StopSignals(Hook on_stop, Hook abandon) : on_stop_(std::move(on_stop)), abandon_(std::move(abandon)) {
  StartCatching([this](const StopRequest& stop) { Caught(stop); });
}

StopSignals::~StopSignals() {
  StopState& state = State();
  {
    const std::lock_guard lock(state.mutex);
    state.ending = true;
  }
  state.asked.notify_all();
  StopCatching();
}

void StopSignals::Caught(const StopRequest& stop) {
  StopState& state = State();
  {
    const std::lock_guard lock(state.mutex);
    if (state.stop) return;  // the first stop is being handled
    state.stop = stop;
    stop_asked = true;
  }
  state.asked.notify_all();
  if (on_stop_) on_stop_(stop);
  // The run's thread unwinds and ends the process meanwhile, if it can.
  {
    std::unique_lock lock(state.mutex);
    if (state.asked.wait_for(lock, kStopGrace, [&] { return state.ending; })) return;
  }
  if (abandon_) abandon_(stop);
}

}  // namespace platform
