/*
 * Maps the failure that ends a run to its exit status, and holds the one table of statuses that
 * help and metrics texts are built from. A requested stop is checked before the exception's type,
 * so a signal outweighs whatever failure the stop raised on the way out.
 */
#include "run/exit_status.h"

#include <optional>

#include "platform/stop_signals.h"
#include "run/control_wait.h"

namespace run {
namespace {

constexpr ExitStatusRow kExitStatuses[] = {
    {"0", "the run finished (a Saturday or Sunday run included)", true},
    {"1", "the run failed", true},
    {"2", "invalid command line, settings, calendar or date, or settings of another campaign than the working folder's",
     true},
    {"3", "the control mark did not come within wait_limit", true},
    {"128+N", "stopped by signal N (SIGTERM, SIGINT, SIGHUP)", true},
};

}  // namespace

int ExitStatusOf(const std::exception& failure) {
  // SIGTERM, signal 15, gives 128 + 15 = 143, whatever `failure` is.
  if (const std::optional<platform::StopRequest> stop = platform::RequestedStop()) {
    return kStoppedBySignal + stop->signal_number;
  }
  if (dynamic_cast<const RefusedInput*>(&failure) != nullptr) return kInvalidInput;
  return dynamic_cast<const ControlMarkMissing*>(&failure) != nullptr ? kControlMarkMissing : kRunFailed;
}

std::span<const ExitStatusRow> ExitStatuses() { return kExitStatuses; }

std::string ExitStatusList(bool metrics_only) {
  std::string list;
  for (const ExitStatusRow& row : kExitStatuses) {
    if (metrics_only && !row.in_metrics) continue;
    // Separators go only between rows, so a list of one row reads "0 <meaning>" with no trailing
    // comma.
    if (!list.empty()) list += ", ";
    list.append(row.status).append(" ").append(row.meaning);
  }
  return list;
}

}  // namespace run
