#pragma once
// Whether this process is the start the host's boot made: the scheduler's boot trigger, which a run
// given --if-due-at-boot takes for a stand-in of the day's start that the host, down or killed,
// missed or did not finish.

#include <chrono>

namespace platform {

// Whether the scheduler started this process, and not for its daily start at `run_time`.
// Linux: systemd's timer started it (it passes TRIGGER_TIMER_REALTIME_USEC, when the timer elapsed,
// systemd 249 and later) at another time of day than `run_time` to five minutes after (the timer's
// accuracy is a minute; a busy host starts late): its start two minutes after the boot
// (OnBootSec=), a start missed while the host was down and made up at boot (Persistent=true), or
// the one a timer makes when it is first started on a host that is up (enabled). A start by hand
// passes nothing. systemd passes the same variables whichever of a timer's triggers
// elapsed, so the time tells them apart. Windows: Task Scheduler tells a task nothing of its
// trigger, so a start within the first 15 minutes after the boot (the task's boot trigger waits
// two) is taken for the boot trigger's, whatever `run_time`.
bool StartedAtBoot(std::chrono::minutes run_time);

}  // namespace platform
