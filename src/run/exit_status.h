#pragma once
// The program's exit statuses, in one table: --help, the README, the metrics' HELP text, the
// manual page and the alert rules are built from it or held against it by the tests.

#include <exception>
#include <string>
#include <span>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace run {

inline constexpr int kRunSucceeded = 0;
inline constexpr int kRunFailed = 1;
inline constexpr int kInvalidInput = 2;
inline constexpr int kControlMarkMissing = 3;  // an upstream fault, told apart from a failure of the run
// A run stopped by signal N exits with this plus N, as a shell reports it.
inline constexpr int kStoppedBySignal = 128;

// A failure of what the start was given rather than of the run (settings of another campaign
// than the working folder's): exit 2, as invalid settings are.
class RefusedInput final : public platform::Failure {
 public:
  using platform::Failure::Failure;
};

struct ExitStatusRow {
  std::string_view status;   // "0" … "3", "128+N"
  std::string_view meaning;  // one line
  // Whether a run leaves it in the metrics file: the other commands write no metrics (a run whose
  // settings cannot be read does not know its metrics file, one whose calendar cannot does).
  bool in_metrics;
};

// The exit status a run ends with after `failure`: 128 + the signal when a stop was asked for,
// whatever the failure it raised on the way out; 3 when the control mark did not come; 2 for
// RefusedInput; 1 otherwise.
int ExitStatusOf(const std::exception& failure);

// Every exit status, in ascending order.
std::span<const ExitStatusRow> ExitStatuses();

// "0 <meaning>, 1 <meaning>, …" of the statuses `in_metrics` selects, or of all of them.
std::string ExitStatusList(bool metrics_only = false);

}  // namespace run
