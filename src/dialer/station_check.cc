#include "dialer/station_check.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/temporary_file.h"

namespace dialer {

StationCheck::StationCheck(db::Database& station, std::filesystem::path folder,
                           std::function<void(const std::string&)> warn, std::function<void(const std::string&)> notice)
    : station_(station), folder_(std::move(folder)), warn_(std::move(warn)), notice_(std::move(notice)) {}

void StationCheck::Before(bool keep_connection) {
  try {
    const platform::FailureScope scope(station_.Context("cannot connect"));
    station_.connection();
  } catch (const platform::Failure& failure) {
    // A refused login, an unknown driver or DSN still fail at once.
    if (keep_connection || station_.ConnectionLossOf(failure) == db::ConnectionLoss::kNone) throw;
    warn_(fmt::format("the station database cannot be reached now; it is tried again after the control mark: {}",
                      failure.what()));
    unreachable_ = true;
  }
  // An idle connection held through hours of waiting would be dropped by the server or a firewall.
  if (!keep_connection) station_.Disconnect();
  // A file of a name no station reads (not ending in ".txt"), created new and removed again; what
  // a killed start left of it goes first.
  const platform::FailureScope scope(
      {.file = platform::PathText(folder_), .action = "the station folder takes no new file"});
  const std::filesystem::path probe = folder_ / "dailyfill-probe";
  platform::RemoveLeftoverTemporaryFilesFor(probe);
  platform::ProbeNewFile(probe, platform::TargetAccess::kReadableByAll);
}

void StationCheck::Reach(platform::Clock& clock, std::chrono::seconds pause, std::chrono::seconds limit,
                         std::chrono::milliseconds waited_so_far, const std::function<void()>& alive) {
  if (!unreachable_) return;
  const auto start = clock.Elapsed();
  std::chrono::milliseconds next_alive = std::chrono::hours(1);
  // Back-to-back logins would only hammer a server that is down: a second at least between two.
  pause = std::max(pause, std::chrono::seconds(1));
  for (int tries = 1;; ++tries) {
    try {
      const platform::FailureScope scope(station_.Context("cannot connect"));
      station_.connection();
      notice_(fmt::format("the station database answers again ({} {} after the control mark)", tries,
                          tries == 1 ? "try" : "tries"));
      unreachable_ = false;
      return;
    } catch (const platform::Failure& failure) {
      if (station_.ConnectionLossOf(failure) == db::ConnectionLoss::kNone) throw;
      // The wait's limit counts the whole wait, this one included.
      const std::chrono::milliseconds tried = clock.Elapsed() - start;
      if (limit.count() > 0 && waited_so_far + tried + pause > limit) throw;
      if (tried >= next_alive) {
        alive();
        while (next_alive <= tried) next_alive += std::chrono::hours(1);
      }
      station_.Disconnect();
      clock.Sleep(pause);
    }
  }
}

}  // namespace dialer
