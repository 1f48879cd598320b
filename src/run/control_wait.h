#pragma once
// The control wait: counts today's control mark in the campaign database until it is there,
// reconnecting while the database cannot be reached, showing its progress, and giving up at its
// limit, also when a try hangs in the server.

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "db/database.h"
#include "db/statement.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "run/run_output.h"

namespace run {

// The control mark did not come within the wait limit, and the last try reached the database:
// an upstream fault, not one of the run.
class ControlMarkMissing final : public platform::Failure {
 public:
  ControlMarkMissing(const std::string& date_text, std::chrono::milliseconds waited, int tries,
                     std::chrono::seconds limit);
};

// "2h05m09s": a wait's length for people.
std::string WaitText(std::chrono::milliseconds waited);

// Watches the wait from a thread of its own: when the wait still runs at `deadline` (a try that
// does not return: a driver's query timeout is enforced by the server, which helps nothing when
// the server stops answering), calls `on_deadline` with the time waited, once.
//
// Finish() (or the destructor) ends the watch at once: the thread, which sleeps in steps of the
// monotonic clock and never in a timed wait on a condition, is left to notice at its next step
// and end by itself, and never acts after Finish() returned. Timed condition waits compute their
// deadline from the monotonic clock that faketime shifts, in the library's calls it does not
// intercept, so under faketime they would wait for years; a plain sleep is relative and a step
// late at worst.
//
// `on_deadline` runs under the watchdog's lock and must end the process; until it does, Record()
// and Finish() block, so that nothing after the wait happens.
class WaitWatchdog {
 public:
  using DeadlineHandler = std::function<void(std::chrono::milliseconds waited)>;
  WaitWatchdog(std::chrono::milliseconds deadline, DeadlineHandler on_deadline);
  ~WaitWatchdog();
  WaitWatchdog(const WaitWatchdog&) = delete;
  WaitWatchdog& operator=(const WaitWatchdog&) = delete;

  // Runs `update` under the watchdog's lock: what it writes, `on_deadline` reads whole.
  void Record(const std::function<void()>& update);
  void Finish();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What the wait shows while it lasts: with `verbose`, a line per ten minutes of waiting; on a
// terminal (`status`), one line redrawn in place after each try, at most once a second; otherwise,
// with `hourly`, a notice per hour of waiting ("still waiting for the control mark of 15.12.2026:
// 1h00m, 121 tries"), so that the journal or a log shows between a start and its summary that the
// run is alive and why it waits. `hourly` is told each hour that the run is alive, terminal or not:
// the metrics' heartbeat.
class WaitProgress {
 public:
  WaitProgress(std::string date_text, std::ostream* verbose, std::ostream* status, RunOutput* hourly = nullptr);
  // After each try that did not find the mark.
  void Tried(std::chrono::milliseconds waited, int tries);
  // Clears the status line, before another line is written or when the wait ends.
  void ClearStatus();
  ~WaitProgress();

 private:
  std::string date_text_;
  std::ostream* verbose_;
  std::ostream* status_;
  RunOutput* hourly_;
  std::chrono::milliseconds next_verbose_{std::chrono::minutes(10)};
  std::chrono::milliseconds next_hourly_{std::chrono::hours(1)};
  std::chrono::milliseconds next_status_{0};
  std::size_t status_width_ = 0;
};

// Ends the process when the wait outlives its limit in a try that does not return, with the
// failure that says so (exit status 1: the database stopped answering). Called at most once,
// from the watchdog's thread, while the run's thread hangs; the wait's figures are as of that
// moment.
using HungWaitHandler = std::function<void(const platform::Failure& failure)>;

// How far the wait got: its tries and the time waited, kept up to date after each try (and by the
// watchdog when a try hangs), so that they are there whichever way the wait ends.
struct ControlWaitFigures {
  int tries = 0;                        // counts of the control mark, the last one finding it
  std::chrono::milliseconds waited{0};  // from the start of the first count to the end of the last
};

struct ControlWait {
  db::Statement& count;     // the run's scratch statement, given the control count
  db::Database& database;   // the campaign database, disconnected and reconnected after a loss
  platform::Clock& clock;
  int poll_seconds = 1;              // the pause between two tries
  std::chrono::seconds limit{0};     // 0: no limit
  RunOutput* output = nullptr;       // warnings and notices
  std::ostream* verbose = nullptr;   // the statement once, then a progress line now and then
  std::ostream* status = nullptr;    // a terminal for the progress line redrawn in place
  HungWaitHandler on_hung_wait = {};  // without it the wait gives up only between tries
};

// Counts the control mark of `date_text` until it is there, trying again while the campaign
// database cannot be reached (a refused login or an unknown driver fails at once). At the limit
// the last try decides: it found no mark, ControlMarkMissing; it could not reach the database,
// its failure. The tries and the time waited go into `figures` after each try.
void WaitForControlMark(const ControlWait& wait, const std::string& date_text, ControlWaitFigures& figures);

}  // namespace run
