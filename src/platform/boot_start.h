#pragma once
// Whether this process is the start the host's boot made: the scheduler's boot trigger, which a run
// given --if-due-at-boot takes for a stand-in of the day's start that the host, down or killed,
// missed or did not finish.

namespace platform {

// Linux: systemd started the service from a timer's monotonic trigger (the timer's OnBootSec=),
// which it passes on as TRIGGER_TIMER_MONOTONIC_USEC (systemd 249 and later); its calendar trigger
// passes TRIGGER_TIMER_REALTIME_USEC instead, and a start by hand neither. Windows: Task Scheduler
// tells a task nothing of its trigger, so a start within the first minutes after the boot (the
// task's boot trigger waits two) is taken for the boot trigger's.
bool StartedAtBoot();

}  // namespace platform
