#!/usr/bin/env python3
"""The alert rules over the metrics files that real runs of the program wrote.

Each scenario runs the program under libfaketime in folders of its own (SQLite campaign and station
databases, one folder per campaign, the settings named after the campaign), the way the units start
it (--config NAME.ini --if-due-at-boot), and keeps every version of each campaign's metrics file.
A run that waits for hours runs with its clock sped up, so that its hourly heartbeats are the
program's own. promtool_series.py makes the versions, and the times the host was down, into
promtool's input series, rebased so that promtool's time 0 is the scenarios' first midnight, and
promtool evaluates the rules at the scenario's checkpoints.

Usage: alerts_on_real_runs.py --program BUILD/dailyfill --source DIR --promtool PROMTOOL
                              [--scenario NAME]... [--keep FILE]
  --keep FILE  promtool's test file is copied there
Exit status 0 when promtool passes every scenario, 1 otherwise.
"""

import argparse
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

# Its neighbour, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from promtool_series import Timeline, alert_templates, gauge, local, moment, run_promtool, test_group  # noqa: E402

FAKETIME_LIBRARY = "/usr/$LIB/faketime/libfaketime.so.1"
BASE = "2026-12-14 00:00:00"  # promtool's time 0: the Monday the scenarios start on
SPEED = 1200  # a waiting run's clock: an hour in three seconds


class Campaign:
    """A campaign's working folder, its databases and the versions of its metrics file."""

    def __init__(self, timeline, work, name, source, program, calendar=""):
        self.timeline = timeline
        self.name = name
        self.program = program
        self.folder = os.path.join(work, name)
        self.metrics = os.path.join(self.folder, name + ".prom")
        os.makedirs(os.path.join(self.folder, "station"))
        for database in ("campaign", "station"):
            with open(os.path.join(source, "schema", "sqlite", database + ".sql")) as schema:
                connection = sqlite3.connect(os.path.join(self.folder, database + ".db"))
                connection.executescript(schema.read())
                connection.commit()
                connection.close()
        campaign = sqlite3.connect(os.path.join(self.folder, "campaign.db"))
        campaign.executemany("insert into lst_obz_cur_mnt_prev (user_id, phone) values (?, ?)",
                             [(i, 79160000000 + i) for i in range(1, 301)])
        campaign.executemany("insert into lst_obz_cur_mnt_all (user_id, phone) values (?, ?)",
                             [(100000 + i, 79260000000 + i) for i in range(1, 2001)])
        campaign.commit()
        campaign.close()
        with open(os.path.join(self.folder, "When.txt"), "wb"):
            pass
        self.write("Flag.txt", "0\r\n")
        if calendar:
            self.write("holidays.txt", calendar)
        # A try a minute: a waiting run's sped-up clock makes its hours in seconds, not in tries.
        self.write(name + ".ini", "[campaign]\nconnection = sqlite:campaign.db\npoll_seconds = 60\n\n"
                   "[station]\nconnection = sqlite:station.db\nfolder = station\n\n"
                   "[report]\nmetrics_file = %s.prom\nlog_file = %s.log\n%s" % (
                       name, name, "\n[calendar]\nfile = holidays.txt\n" if calendar else ""))

    def write(self, file, text):
        with open(os.path.join(self.folder, file), "w", newline="") as out:
            out.write(text)

    def mark(self, date):
        campaign = sqlite3.connect(os.path.join(self.folder, "campaign.db"))
        campaign.execute("insert into ctrl_lst_obz (date_update) values (?)", (date + " 05:00:00",))
        campaign.commit()
        campaign.close()

    def run_log_lines(self):
        with open(os.path.join(self.folder, "When.txt"), "rb") as log:
            return log.read().count(b"\n")

    def spawn(self, at, boot=False, speed=None):
        environment = dict(os.environ, LD_PRELOAD=FAKETIME_LIBRARY,
                           FAKETIME="@" + at + (" x%d" % speed if speed else ""))
        environment.pop("TRIGGER_TIMER_REALTIME_USEC", None)
        if not speed:
            environment["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
        if boot:
            # What systemd passes to the start that the timer's OnBootSec= made: when it elapsed, two
            # minutes before the start's clock.
            environment["TRIGGER_TIMER_REALTIME_USEC"] = "%d" % ((moment(at) - 120) * 1000000)
        output = open(os.path.join(self.folder, "starts.log"), "ab")
        output.write(("== %s%s%s\n" % (at, " at boot" if boot else "", " x%d" % speed if speed else "")).encode())
        output.flush()
        return subprocess.Popen([self.program, "--config", self.name + ".ini", "--if-due-at-boot"], cwd=self.folder,
                                env=environment, stdin=subprocess.DEVNULL, stdout=output, stderr=output)

    def keep_metrics(self):
        """The metrics file as it is now, a version of the timeline's; None before the first start."""
        if not os.path.exists(self.metrics):
            return None
        with open(self.metrics) as metrics:
            text = metrics.read()
        self.timeline.metrics(self.name, text)
        return text

    def start(self, at, boot=False):
        """A start that runs to its end: its exit status."""
        process = self.spawn(at, boot)
        status = process.wait(timeout=120)
        self.keep_metrics()
        return status

    def waiting(self, at, speed, until, signal_number):
        """A start that waits for a control mark that does not come, its clock `speed` times as fast,
        every version of its metrics file kept, ended by `signal_number` once its heartbeat is at
        `until` or later (its fake time): its exit status and the last heartbeat it wrote."""
        process = self.spawn(at, speed=speed)
        deadline = time.monotonic() + 120
        heard = None
        while time.monotonic() < deadline and process.poll() is None:
            text = self.keep_metrics()
            if text and gauge(text, "dailyfill_last_run_start_timestamp_seconds") >= moment(at):
                heard = gauge(text, "dailyfill_last_run_heartbeat_timestamp_seconds")
                if heard >= moment(until):
                    break
            time.sleep(0.05)
        if process.poll() is not None:
            raise RuntimeError("%s's start at %s ended by itself: see %s" % (self.name, at, self.folder))
        process.send_signal(signal_number)
        status = process.wait(timeout=60)
        self.keep_metrics()
        return status, heard


def expect(condition, what):
    if not condition:
        raise RuntimeError(what)


# The scenarios: each makes its runs and gives its campaigns, the span of its series and its
# checkpoints [(local time, {alert: [(campaign, value)]}, why)]. The week: Monday 14 to Friday 18
# December 2026; runs are due at 07:30 and may wait 23 h.

def killed_in_the_wait(timeline, work, source, program, back):
    """A host killed while its run waits (kill -9 after the run's first hourly heartbeat): lost
    within two to three hours of its last heartbeat. With the host `back` at 12:00 its start at boot
    finishes the day and clears it, and a second start at boot does nothing; never back, the lost run
    stays the one alert of that day, not also a missed day."""
    north = Campaign(timeline, work, "north", source, program)
    north.mark("2026-12-14")
    expect(north.start("2026-12-14 07:30:00") == 0, "Monday's run failed")
    status, heard = north.waiting("2026-12-15 07:30:00", SPEED, "2026-12-15 08:30:00", signal.SIGKILL)
    expect(status == -signal.SIGKILL, "the waiting run was not killed: %s" % status)
    timeline.down_after_scrape()
    expected = [
        ("2026-12-15 08:00:00", {}, "waiting, heard from at 08:30"),
        (local(heard + 2 * 3600 - 300), {}, "heard from less than two hours ago"),
        (local(heard + 2 * 3600 + 300), {"DailyfillRunLost": [("north", None)]},
         "the host killed two hours after its last heartbeat"),
    ]
    if back:
        timeline.up(moment("2026-12-15 12:00:00"))
        north.mark("2026-12-15")
        expect(north.start("2026-12-15 12:00:00", boot=True) == 0, "the start at boot did not finish the day")
        lines = north.run_log_lines()
        expect(north.start("2026-12-15 12:30:00", boot=True) == 0, "the second start at boot failed")
        expect(north.run_log_lines() == lines, "the start at boot on a day done wrote When.txt lines")
        return "2026-12-16 10:00:00", expected + [
            ("2026-12-15 12:10:00", {}, "the start at boot finished the day"),
            ("2026-12-16 09:00:00", {}, "Tuesday done: nothing missed"),
        ]
    return "2026-12-16 10:00:00", expected + [
        ("2026-12-16 08:00:00", {"DailyfillRunLost": [("north", None)]},
         "Tuesday's wait over: the lost run, not a missed day too"),
    ]


def new_campaign_beside_an_old_one(timeline, work, source, program):
    """A new campaign's first start waits for hours beside a campaign that runs well: nothing fires,
    its hourly heartbeats keep it from being lost. Stopped (SIGTERM, as systemctl stop) and never
    started again, its first working day goes by without its run: missed, for it alone."""
    old = Campaign(timeline, work, "old", source, program)
    new = Campaign(timeline, work, "new", source, program)
    for day in ("2026-12-14", "2026-12-15", "2026-12-16"):
        old.mark(day)
        expect(old.start(day + " 07:30:00") == 0, "the old campaign's run of %s failed" % day)
        if day == "2026-12-15":
            status, _ = new.waiting("2026-12-15 07:30:00", SPEED, "2026-12-15 11:30:00", signal.SIGTERM)
            expect(status == 143, "the new campaign's stopped run exited %s, not 143" % status)
    return "2026-12-16 10:00:00", [
        ("2026-12-15 07:45:00", {}, "the new campaign's first wait"),
        ("2026-12-15 11:45:00", {}, "still waiting, heard from every hour"),
        ("2026-12-15 13:00:00", {}, "stopped: no page"),
        ("2026-12-16 07:00:00", {}, "its first working day's wait not over yet"),
        ("2026-12-16 08:00:00", {"DailyfillWorkingDayMissed": [("new", None)]},
         "its first working day went by; the old campaign ran"),
    ]


def a_stop_then_a_start(timeline, work, source, program, started_again):
    """A run stopped in its wait (SIGTERM: systemctl stop, a shutdown) pages nobody. A start after it
    finishes the day; without one, the day is missed once its wait is over."""
    campaign = Campaign(timeline, work, "dailyfill", source, program)
    campaign.mark("2026-12-14")
    expect(campaign.start("2026-12-14 07:30:00") == 0, "Monday's run failed")
    status, _ = campaign.waiting("2026-12-15 07:30:00", SPEED, "2026-12-15 08:30:00", signal.SIGTERM)
    expect(status == 143, "the stopped run exited %s, not 143" % status)
    expected = [("2026-12-15 10:00:00", {}, "stopped in the wait: no page")]
    if started_again:
        campaign.mark("2026-12-15")
        expect(campaign.start("2026-12-15 11:00:00") == 0, "the start after the stop failed")
        expected.append(("2026-12-16 08:00:00", {}, "a start by hand finished the day"))
    else:
        expected.append(("2026-12-16 08:00:00", {"DailyfillWorkingDayMissed": [("dailyfill", None)]},
                         "no start finished the stopped day"))
    return "2026-12-16 10:00:00", expected


def a_failed_day_then_a_holiday(timeline, work, source, program):
    """Tuesday's start fails before the day is recorded (Flag.txt gone); Wednesday is a holiday,
    whose start ends well; Thursday is done. Tuesday is DailyfillRunFailed's throughout, never also a
    missed day; Thursday done clears it."""
    campaign = Campaign(timeline, work, "dailyfill", source, program, calendar="2026-12-16 Company day\n")
    campaign.mark("2026-12-14")
    expect(campaign.start("2026-12-14 07:30:00") == 0, "Monday's run failed")
    os.remove(os.path.join(campaign.folder, "Flag.txt"))
    expect(campaign.start("2026-12-15 07:30:00") == 1, "Tuesday's run without Flag.txt did not fail")
    campaign.write("Flag.txt", "0\r\n")
    expect(campaign.start("2026-12-16 07:30:00") == 0, "the holiday's start failed")
    campaign.mark("2026-12-17")
    expect(campaign.start("2026-12-17 07:30:00") == 0, "Thursday's run failed")
    failed = {"DailyfillRunFailed": [("dailyfill", 1)]}
    return "2026-12-17 10:00:00", [
        ("2026-12-15 08:00:00", failed, "Tuesday failed"),
        ("2026-12-16 08:00:00", failed, "the holiday's start ended well; Tuesday's wait is over"),
        ("2026-12-17 07:00:00", failed, "before Thursday's run"),
        ("2026-12-17 08:00:00", {}, "Thursday done"),
    ]


def an_unreadable_calendar(timeline, work, source, program):
    """Tuesday's start cannot read its calendar (exit 2, before anything): alerted as a failure, on
    Tuesday at once and the day after, not as a missed day."""
    campaign = Campaign(timeline, work, "dailyfill", source, program, calendar="2026-12-25 Christmas\n")
    campaign.mark("2026-12-14")
    expect(campaign.start("2026-12-14 07:30:00") == 0, "Monday's run failed")
    campaign.write("holidays.txt", "2026-13-01 no such month\n")
    expect(campaign.start("2026-12-15 07:30:00") == 2, "the start with a bad calendar did not exit 2")
    failed = {"DailyfillRunFailed": [("dailyfill", 2)]}
    return "2026-12-16 10:00:00", [
        ("2026-12-15 08:00:00", failed, "the calendar cannot be read"),
        ("2026-12-16 08:00:00", failed, "Tuesday's wait is over: still the failure, not a missed day"),
    ]


SCENARIOS = {
    "killed_in_the_wait_host_back": lambda *a: killed_in_the_wait(*a, back=True),
    "killed_in_the_wait_host_never_back": lambda *a: killed_in_the_wait(*a, back=False),
    "new_campaign_beside_an_old_one": new_campaign_beside_an_old_one,
    "a_stop_then_a_start": lambda *a: a_stop_then_a_start(*a, started_again=True),
    "a_stop_and_no_start": lambda *a: a_stop_then_a_start(*a, started_again=False),
    "a_failed_day_then_a_holiday": a_failed_day_then_a_holiday,
    "an_unreadable_calendar": an_unreadable_calendar,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--promtool", required=True)
    parser.add_argument("--scenario", action="append", choices=sorted(SCENARIOS))
    parser.add_argument("--keep")
    options = parser.parse_args()
    rules = os.path.abspath(os.path.join(options.source, "deploy", "dailyfill-alerts.yml"))
    alerts = alert_templates(rules)
    work = tempfile.mkdtemp(prefix="dailyfill-alerts-")
    try:
        groups = []
        for name in options.scenario or sorted(SCENARIOS):
            folder = os.path.join(work, name)
            os.makedirs(folder)
            timeline = Timeline(BASE)
            end, expected = SCENARIOS[name](timeline, folder, options.source, os.path.abspath(options.program))
            print("%s: %d checkpoints over %s" % (name, len(expected), ", ".join(
                "%d versions of %s's metrics" % (len(versions), campaign) for campaign, versions in
                sorted(timeline.served.items()))))
            groups.append(test_group(name, timeline, end, alerts, BASE, expected))
        return 0 if run_promtool(options.promtool, rules, BASE, groups, options.keep) else 1
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
