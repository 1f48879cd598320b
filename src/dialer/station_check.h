#pragma once
// StationCheck: the station's login and folder tried before a day's work depends on them, so that
// a wrong password or a missing folder fails the run at its start rather than after hours of
// waiting; a station that cannot be reached for now (a lost link: its nightly backup, say) is no
// reason to lose the day, and is tried again after the control mark.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "db/database.h"
#include "platform/clock.h"

namespace dialer {

class StationCheck {
 public:
  // `warn` and `notice` are told what a person should know: the station down, then back.
  StationCheck(db::Database& station, std::filesystem::path folder, std::function<void(const std::string&)> warn,
               std::function<void(const std::string&)> notice);

  // Logs in and has the folder take a new file. With `keep_connection` (the hand-off follows at
  // once) any failure to log in fails; without it (a wait follows) a lost link is warned of and
  // left for Reach(), and the connection is closed again so that no idle one is held through the
  // wait.
  void Before(bool keep_connection);
  // A station that could not be reached before the wait, tried again every `pause` (a second at
  // least) while `waited_so_far` plus the time spent here stays within `limit` (0: no limit);
  // `alive` is called each hour of trying, as the control wait says it is alive.
  void Reach(platform::Clock& clock, std::chrono::seconds pause, std::chrono::seconds limit,
             std::chrono::milliseconds waited_so_far, const std::function<void()>& alive);

 private:
  db::Database& station_;
  std::filesystem::path folder_;
  std::function<void(const std::string&)> warn_;
  std::function<void(const std::string&)> notice_;
  bool unreachable_ = false;
};

}  // namespace dialer
