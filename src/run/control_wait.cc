#include "run/control_wait.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "campaign_db/campaign_statements.h"
#include "db/connection_loss.h"
#include "platform/duration_text.h"

namespace run {
namespace {

// How long after the limit the watchdog steps in: the wait's own last try, made at the limit,
// gets this long to return and end the wait the ordinary way.
constexpr auto kWatchdogGrace = std::chrono::seconds(2);
constexpr auto kWatchdogStep = std::chrono::milliseconds(100);
constexpr auto kVerboseEvery = std::chrono::minutes(10);
constexpr auto kHourlyEvery = std::chrono::hours(1);
constexpr auto kStatusEvery = std::chrono::seconds(1);

std::string Tries(int tries) { return fmt::format("{} {}", tries, tries == 1 ? "try" : "tries"); }

// "waited 0h00m05s for the control mark of 15.12.2026, 6 tries (wait_limit 5s)"
std::string WaitFigures(const std::string& date_text, std::chrono::milliseconds waited, int tries,
                        std::chrono::seconds limit) {
  return fmt::format("waited {} for the control mark of {}, {} (wait_limit {})", WaitText(waited), date_text,
                     Tries(tries), platform::DurationText(limit));
}

}  // namespace

ControlMarkMissing::ControlMarkMissing(const std::string& date_text, std::chrono::milliseconds waited, int tries,
                                       std::chrono::seconds limit)
    : platform::Failure(platform::FailureContext{
          .cause = "the control mark did not come: " + WaitFigures(date_text, waited, tries, limit)}) {}

std::string WaitText(std::chrono::milliseconds waited) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  return fmt::format("{}h{:02}m{:02}s", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

struct WaitWatchdog::State {
  std::mutex mutex;
  bool finished = false;
  DeadlineHandler on_deadline;
};

WaitWatchdog::WaitWatchdog(std::chrono::milliseconds deadline, DeadlineHandler on_deadline)
    : state_(std::make_shared<State>()) {
  state_->on_deadline = std::move(on_deadline);
  // The thread shares the state, so it may outlive this object by a step.
  std::thread([state = state_, deadline] {
    const auto start = std::chrono::steady_clock::now();
    while (true) {
      std::this_thread::sleep_for(kWatchdogStep);
      const std::lock_guard lock(state->mutex);
      if (state->finished) return;
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (waited >= deadline) {
        state->finished = true;
        state->on_deadline(waited);
        return;
      }
    }
  }).detach();
}

WaitWatchdog::~WaitWatchdog() { Finish(); }

void WaitWatchdog::Record(const std::function<void()>& update) {
  const std::lock_guard lock(state_->mutex);
  update();
}

void WaitWatchdog::Finish() {
  const std::lock_guard lock(state_->mutex);
  state_->finished = true;
}

WaitProgress::WaitProgress(std::string date_text, std::ostream* verbose, std::ostream* status, RunOutput* hourly)
    : date_text_(std::move(date_text)), verbose_(verbose), status_(status), hourly_(hourly) {}

WaitProgress::~WaitProgress() { ClearStatus(); }

void WaitProgress::Tried(std::chrono::milliseconds waited, int tries) {
  const std::string progress =
      fmt::format("waiting for the control mark of {}: {}, {}", date_text_, WaitText(waited), Tries(tries));
  if (verbose_ != nullptr && waited >= next_verbose_) {
    ClearStatus();
    *verbose_ << "SQLQuery1: still " << progress << '\n';
    verbose_->flush();
    while (next_verbose_ <= waited) next_verbose_ += kVerboseEvery;
  }
  if (hourly_ != nullptr && waited >= next_hourly_) {
    // On a terminal the redrawn line says it.
    if (status_ == nullptr) {
      const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(waited).count();
      hourly_->Notice(fmt::format("still waiting for the control mark of {}: {}h{:02}m, {}", date_text_, minutes / 60,
                                  minutes % 60, Tries(tries)));
    }
    hourly_->Alive();
    while (next_hourly_ <= waited) next_hourly_ += kHourlyEvery;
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

void WaitForControlMark(const ControlWait& wait, const std::string& date_text, ControlWaitFigures& figures) {
  const auto pause = std::chrono::seconds(wait.poll_seconds);
  const std::chrono::milliseconds limit = wait.limit;
  const bool limited = limit.count() > 0;
  const auto wait_start = wait.clock.Elapsed();
  const auto warn = [&](const std::string& text) {
    if (wait.output != nullptr) wait.output->Warning(text);
  };

  std::optional<WaitWatchdog> watchdog;
  if (limited && wait.on_hung_wait) {
    // Runs on the watchdog's thread while this one hangs in a try: the figures it gives are the
    // ones the run then reports, for the summary and the metrics.
    watchdog.emplace(limit + kWatchdogGrace,
                     [&figures, &wait, &date_text, database = wait.database.Describe()](std::chrono::milliseconds waited) {
                       figures.waited = waited;
                       wait.on_hung_wait(platform::Failure(platform::FailureContext{
                           .database = database,
                           .statement = wait.count.name(),
                           .action = "did not return the control count",
                           .cause = fmt::format("the database stopped answering; {} before this one",
                                                WaitFigures(date_text, waited, figures.tries, wait.limit))}));
                     });
  }
  const auto record = [&](const std::function<void()>& update) { watchdog ? watchdog->Record(update) : update(); };
  WaitProgress progress(date_text, wait.verbose, wait.status, wait.output);
  int tries = 0;
  int lost_tries = 0;  // tries since the campaign database was lost; 0 while it answers
  std::optional<platform::Failure> lost_because;  // the failure of the last try while it is lost

  wait.count.SetText(campaign_db::ControlCountText(date_text));
  while (true) {
    bool marked = false;
    try {
      wait.count.Open();
      marked = wait.count.FieldByName("cnt").AsInteger() != 0;
      if (lost_tries > 0) {
        progress.ClearStatus();
        if (wait.output != nullptr) {
          wait.output->Notice(fmt::format("the control wait reaches {} again, after {}", wait.database.Describe(),
                                          Tries(lost_tries)));
        }
      }
      lost_tries = 0;
      lost_because.reset();
    } catch (const platform::Failure& failure) {
      // A server down for maintenance or restarting must not cost the day; a refused login or
      // an unknown driver is a misconfiguration that waiting does not mend.
      if (wait.database.ConnectionLossOf(failure) == db::ConnectionLoss::kNone) throw;
      wait.count.Close();
      wait.database.Disconnect();
      if (lost_tries == 0) {
        progress.ClearStatus();
        warn(fmt::format("the control wait lost the campaign database, trying again every {}{}: {}",
                         platform::DurationText(pause), limited ? " until the wait limit" : "", failure.what()));
      }
      ++lost_tries;
      lost_because = failure;
    }
    std::chrono::milliseconds waited{0};
    ++tries;
    record([&] {
      figures.tries = tries;
      figures.waited = waited = wait.clock.Elapsed() - wait_start;
    });
    // The statement once; then a progress line now and then, not a line per try.
    wait.count.SetVerbose(nullptr);
    if (marked) break;
    wait.count.Close();
    if (limited && waited >= limit) {
      if (!lost_because) throw ControlMarkMissing(date_text, waited, tries, wait.limit);
      // The last try could not reach the database: not an upstream delay but a fault to mend.
      platform::FailureContext context = lost_because->context();
      context.cause += "; the control wait gave up, its last try unable to reach the database: " +
                       WaitFigures(date_text, waited, tries, wait.limit);
      throw platform::Failure(context);
    }
    progress.Tried(waited, tries);
    // Asking back to back would load the production database for as long as the wait lasts.
    const auto sleep = limited ? std::min<std::chrono::milliseconds>(pause, limit - waited) : pause;
    if (sleep.count() > 0) wait.clock.Sleep(sleep);
  }
  if (watchdog) watchdog->Finish();
  wait.count.SetVerbose(wait.verbose);
}

}  // namespace run
