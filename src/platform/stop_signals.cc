#include "platform/stop_signals.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

// The step of every wait for a stop or for the end.
constexpr std::chrono::milliseconds kStep{50};

// Read at every statement and line written: no lock while no stop is asked for.
std::atomic<bool> stop_asked{false};
// The process writes its end: a stop interrupts nothing any more.
std::atomic<bool> end_begun{false};
// The signals were let go: the run's thread is ending the process, nothing is abandoned.
std::atomic<bool> ending{false};

// The process's stop: asked for once, read by every thread.
struct StopState {
  std::mutex mutex;
  std::optional<StopRequest> stop;
  std::string activity;
};

StopState& State() {
  static StopState state;
  return state;
}

// Sleeps `duration` in short steps, ending early once `flag` is set; whether it is set.
bool SleepUntilSet(std::chrono::milliseconds duration, const std::atomic<bool>& flag) {
  while (duration > std::chrono::milliseconds::zero()) {
    if (flag.load()) return true;
    const std::chrono::milliseconds step = std::min(duration, kStep);
    std::this_thread::sleep_for(step);
    duration -= step;
  }
  return flag.load();
}

}  // namespace

std::optional<StopRequest> RequestedStop() {
  StopState& state = State();
  const std::lock_guard lock(state.mutex);
  return state.stop;
}

std::string StopMessage(const StopRequest& stop) {
  std::string message = "stopped by " + stop.name;
  if (!stop.activity.empty()) message += " while " + stop.activity;
  return message;
}

void SetStopActivity(std::string_view activity) {
  StopState& state = State();
  const std::lock_guard lock(state.mutex);
  state.activity = activity;
}

void BeginProcessEnd() { end_begun = true; }

Stopped::Stopped(const StopRequest& stop) : Failure(StopMessage(stop)) {}

void ThrowIfStopped() {
  if (!stop_asked.load() || end_begun.load()) return;
  if (const std::optional<StopRequest> stop = RequestedStop()) throw Stopped(*stop);
}

bool SleepUnlessStopped(std::chrono::milliseconds duration) { return !SleepUntilSet(duration, stop_asked); }

StopSignals::StopSignals(Hook on_stop, Hook abandon) : on_stop_(std::move(on_stop)), abandon_(std::move(abandon)) {
  StartCatching([this](const StopRequest& stop) { Caught(stop); });
}

StopSignals::~StopSignals() {
  ending = true;
  StopCatching();
}

void StopSignals::Caught(const StopRequest& caught) {
  StopRequest stop = caught;
  {
    StopState& state = State();
    const std::lock_guard lock(state.mutex);
    if (state.stop) return;  // the first stop is being handled
    stop.activity = state.activity;
    state.stop = stop;
    stop_asked = true;
  }
  if (on_stop_) on_stop_(stop);
  // The run's thread unwinds and ends the process meanwhile, if it can.
  if (SleepUntilSet(kStopGrace, ending)) return;
  if (abandon_) abandon_(stop);
}

}  // namespace platform
