#include "run/control_wait.h"

#include <fmt/format.h>

#include "platform/duration_text.h"

namespace run {
namespace {

// How long after the limit the watchdog steps in: the wait's own last try, made at the limit,
// gets this long to return and end the wait the ordinary way.
constexpr auto kWatchdogGrace = std::chrono::seconds(2);
constexpr auto kWatchdogStep = std::chrono::milliseconds(100);
constexpr auto kVerboseEvery = std::chrono::minutes(10);
constexpr auto kStatusEvery = std::chrono::seconds(1);

std::string GiveUpMessage(const std::string& date_text, std::chrono::milliseconds waited, int tries,
                          std::chrono::seconds limit, const std::string& last_failure) {
  std::string message =
      fmt::format("the control mark did not come: waited {} for the control mark of {}, {} {} (wait_limit {})",
                  WaitText(waited), date_text, tries, tries == 1 ? "try" : "tries", platform::DurationText(limit));
  if (!last_failure.empty()) message += "; the last try: " + last_failure;
  return message;
}

}  // namespace

ControlMarkMissing::ControlMarkMissing(const std::string& date_text, std::chrono::milliseconds waited, int tries,
                                       std::chrono::seconds limit, const std::string& last_failure)
    : platform::Failure(
          platform::FailureContext{.cause = GiveUpMessage(date_text, waited, tries, limit, last_failure)}) {}

std::string WaitText(std::chrono::milliseconds waited) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  return fmt::format("{}h{:02}m{:02}s", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

WaitWatchdog::WaitWatchdog(std::chrono::seconds limit, std::string date_text, const std::atomic<int>& tries,
                           Handler on_limit)
    : limit_(limit), date_text_(std::move(date_text)), tries_(tries), on_limit_(std::move(on_limit)) {
  thread_ = std::thread([this] { Watch(); });
}

WaitWatchdog::~WaitWatchdog() { Finish(); }

void WaitWatchdog::Finish() {
  finished_ = true;
  if (thread_.joinable()) thread_.join();
}

void WaitWatchdog::Watch() {
  // Steps of plain sleep measured by the monotonic clock: a timed wait on a condition would
  // compute its deadline from a clock that tools such as faketime shift.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limit_ + kWatchdogGrace;
  while (!finished_) {
    if (std::chrono::steady_clock::now() >= deadline) {
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      on_limit_(ControlMarkMissing(date_text_, waited, tries_.load(), limit_));
      return;
    }
    std::this_thread::sleep_for(kWatchdogStep);
  }
}

WaitProgress::WaitProgress(std::string date_text, std::ostream* verbose, std::ostream* status)
    : date_text_(std::move(date_text)), verbose_(verbose), status_(status) {}

WaitProgress::~WaitProgress() { ClearStatus(); }

void WaitProgress::Tried(std::chrono::milliseconds waited, int tries) {
  const std::string progress = fmt::format("waiting for the control mark of {}: {}, {} {}", date_text_,
                                           WaitText(waited), tries, tries == 1 ? "try" : "tries");
  if (verbose_ != nullptr && waited >= next_verbose_) {
    ClearStatus();
    *verbose_ << "SQLQuery1: still " << progress << '\n';
    verbose_->flush();
    while (next_verbose_ <= waited) next_verbose_ += kVerboseEvery;
  }
  if (status_ != nullptr && waited >= next_status_) {
    // Carriage return and blanks only: a terminal that knows no escape sequences shows it too.
    const std::size_t width = progress.size();
    *status_ << '\r' << progress << std::string(status_width_ > width ? status_width_ - width : 0, ' ');
    status_->flush();
    status_width_ = std::max(status_width_, width);
    next_status_ = waited + kStatusEvery;
  }
}

void WaitProgress::ClearStatus() {
  if (status_ == nullptr || status_width_ == 0) return;
  *status_ << '\r' << std::string(status_width_, ' ') << '\r';
  status_->flush();
  status_width_ = 0;
}

}  // namespace run
