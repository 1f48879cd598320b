#!/usr/bin/env python3
"""The alert rules over the metrics files that real runs of the program wrote.

Each scenario runs the program under libfaketime in folders of its own (SQLite campaign and station
databases, one folder per campaign, the settings named after the campaign), the way the units start
it (--config NAME.ini --if-due-at-boot), and keeps every version of each campaign's metrics file
with the moment it was written from (its newest start, heartbeat or end). A run that waits for hours
runs with its clock sped up, so that its hourly heartbeats are the program's own. What a textfile
collector would have served at each step of five minutes, the metrics file as it stood, or nothing
while the host is down, becomes promtool's input series, every timestamp rebased so that promtool's
time 0 is the scenario's first midnight; promtool then evaluates the rules at the scenario's
checkpoints, where every alert of the rules file is expected to fire for exactly the campaigns
named, or not at all.

Usage: alerts_on_real_runs.py --program BUILD/dailyfill --source DIR --promtool PROMTOOL
                              [--scenario NAME]... [--keep DIR]
  --keep DIR   the scenarios' folders and promtool's test file are copied there
Exit status 0 when promtool passes every scenario, 1 otherwise.
"""

import argparse
import datetime
import math
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

FAKETIME_LIBRARY = "/usr/$LIB/faketime/libfaketime.so.1"
STEP = 300  # seconds between two scrapes of the series
BASE = "2026-12-14 00:00:00"  # promtool's time 0: the Monday the scenarios start on
SPEED = 1200  # a waiting run's clock: an hour in three seconds
SAMPLE = re.compile(r"^(\w+)(?:\{(.*)\})? (\S+)$")


def moment(text):
    """Unix time of a local "2026-12-15 07:30:00", as the program, in the same time zone, reads it."""
    return time.mktime(datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").timetuple())


def latest(text):
    """The newest of a metrics file's start, heartbeat and end: when it was written."""
    times = [float(m.group(3)) for m in map(SAMPLE.match, text.splitlines()) if m and m.group(1) in (
        "dailyfill_last_run_start_timestamp_seconds", "dailyfill_last_run_heartbeat_timestamp_seconds",
        "dailyfill_last_run_end_timestamp_seconds")]
    return max(times)


def scrape_after(when):
    """The first step of the series at or after `when`."""
    base = moment(BASE)
    return base + math.ceil((when - base) / STEP) * STEP


def gauge(text, name):
    for match in map(SAMPLE.match, text.splitlines()):
        if match and match.group(1) == name:
            return float(match.group(3))
    return None


class Campaign:
    """A campaign's working folder, its databases and the versions of its metrics file."""

    def __init__(self, work, name, source, program, calendar=""):
        self.name = name
        self.program = program
        self.folder = os.path.join(work, name)
        self.metrics = os.path.join(self.folder, name + ".prom")
        self.served = []  # (from when, the metrics file's text); None for a host that is down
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
        environment.pop("TRIGGER_TIMER_MONOTONIC_USEC", None)
        if not speed:
            environment["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
        if boot:
            # What systemd passes to the start that the timer's OnBootSec= made.
            environment["TRIGGER_TIMER_MONOTONIC_USEC"] = "120000000"
        output = open(os.path.join(self.folder, "starts.log"), "ab")
        output.write(("== %s%s%s\n" % (at, " at boot" if boot else "", " x%d" % speed if speed else "")).encode())
        output.flush()
        return subprocess.Popen([self.program, "--config", self.name + ".ini", "--if-due-at-boot"], cwd=self.folder,
                                env=environment, stdin=subprocess.DEVNULL, stdout=output, stderr=output)

    def keep_metrics(self):
        """The metrics file as it is now, served from when it was written, unless already kept."""
        if not os.path.exists(self.metrics):
            return None
        with open(self.metrics) as metrics:
            text = metrics.read()
        if not self.served or self.served[-1][1] != text:
            self.served.append((latest(text), text))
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
            heard = gauge(text, "dailyfill_last_run_heartbeat_timestamp_seconds") if text else None
            if heard is not None and heard >= moment(until) and gauge(text, "dailyfill_last_run_start_timestamp_seconds") >= moment(at):
                break
            time.sleep(0.05)
        if process.poll() is not None:
            raise RuntimeError("%s's start at %s ended by itself: see %s" % (self.name, at, self.folder))
        process.send_signal(signal_number)
        status = process.wait(timeout=60)
        self.keep_metrics()
        return status, heard

    def down(self, since):
        """The host is down from `since` on: nothing is served."""
        self.served.append((since, None))

    def up(self, since):
        """The host is back: the file as it stands is served again."""
        text = next(text for _, text in reversed(self.served) if text is not None)
        self.served.append((since, text))


def series(campaigns, base, end):
    """promtool's input series: each sample of each campaign's metrics file, at every step from `base`
    to `end`, as the file served then held it; timestamps rebased to `base`."""
    steps = range(int(base), int(end) + STEP, STEP)
    values = {}
    for campaign in campaigns:
        served = sorted(campaign.served, key=lambda version: version[0])
        for index, step in enumerate(steps):
            current = [text for since, text in served if since <= step]
            text = current[-1] if current else None
            for match in map(SAMPLE.match, (text or "").splitlines()):
                if not match:
                    continue
                name, labels, value = match.groups()
                key = "%s{%s}" % (name, ",".join(filter(None, [labels, 'instance="h"'])))
                # A time rebased; 0, a time the job does not know, stays.
                number = float(value)
                if name.endswith("_timestamp_seconds") and number != 0:
                    number -= base
                values.setdefault(key, [None] * len(steps))[index] = number
    lines = []
    for key, points in sorted(values.items()):
        runs = []
        for point in points:
            if runs and runs[-1][0] == point:
                runs[-1][1] += 1
            else:
                runs.append([point, 1])
        words = []
        for point, count in runs:
            if point is None:
                words.append("_x%d" % count if count > 1 else "_")
            else:
                text = ("%.3f" % point).rstrip("0").rstrip(".")
                words.append("%sx%d" % (text, count - 1) if count > 1 else text)
        lines.append("      - series: '%s'\n        values: '%s'" % (key, " ".join(words)))
    return "\n".join(lines)


def alert_templates(rules):
    """Each alert of the rules file: its severity and its summary's template."""
    alerts = {}
    name = None
    for line in open(rules):
        match = re.match(r"\s*- alert: (\w+)", line)
        if match:
            name = match.group(1)
            alerts[name] = {}
        elif name and re.match(r"\s*severity: (\w+)", line):
            alerts[name]["severity"] = re.match(r"\s*severity: (\w+)", line).group(1)
        elif name and re.match(r"\s*summary: '(.*)'$", line):
            alerts[name]["summary"] = re.match(r"\s*summary: '(.*)'$", line).group(1)
    return alerts


def checkpoints(alerts, base, expected):
    """alert_rule_test entries: at each checkpoint, every alert, with the campaigns expected to fire
    it ({alert: [(campaign, value)]}) and none else."""
    lines = []
    for at, firing, why in expected:
        for alert, template in sorted(alerts.items()):
            lines.append("      - eval_time: %ds  # %s: %s" % (moment(at) - base, at, why))
            lines.append("        alertname: %s" % alert)
            fired = firing.get(alert, [])
            if fired:
                lines.append("        exp_alerts:")
            for campaign, value in fired:
                summary = template["summary"].replace("{{ $labels.campaign }}", campaign).replace(
                    "{{ $value }}", str(value))
                lines.append("          - exp_labels: {campaign: %s, instance: h, severity: %s}" % (
                    campaign, template["severity"]))
                lines.append("            exp_annotations:")
                lines.append("              summary: '%s'" % summary)
    return "\n".join(lines)


def expect(condition, what):
    if not condition:
        raise RuntimeError(what)


# The scenarios: each makes its runs and gives its campaigns, the span of its series and its
# checkpoints [(local time, {alert: [(campaign, value)]}, why)]. The week: Monday 14 to Friday 18
# December 2026; runs are due at 07:30 and may wait 23 h.

def killed_in_the_wait(work, source, program, back):
    """A host killed while its run waits (kill -9 after the run's first hourly heartbeat): lost
    within two to three hours of its last heartbeat. With the host `back` at 12:00 its start at boot
    finishes the day and clears it, and a second start at boot does nothing; never back, the lost run
    stays the one alert of that day, not also a missed day."""
    north = Campaign(work, "north", source, program)
    north.mark("2026-12-14")
    expect(north.start("2026-12-14 07:30:00") == 0, "Monday's run failed")
    status, heard = north.waiting("2026-12-15 07:30:00", SPEED, "2026-12-15 08:30:00", signal.SIGKILL)
    expect(status == -signal.SIGKILL, "the waiting run was not killed: %s" % status)
    # Killed after the collector's first scrape of that heartbeat.
    north.down(scrape_after(heard) + 1)
    lost = datetime.datetime.fromtimestamp(heard + 2 * 3600 + 300).strftime("%Y-%m-%d %H:%M:%S")
    not_yet = datetime.datetime.fromtimestamp(heard + 2 * 3600 - 300).strftime("%Y-%m-%d %H:%M:%S")
    expected = [
        ("2026-12-15 08:00:00", {}, "waiting, heard from at 08:30"),
        (not_yet, {}, "heard from less than two hours ago"),
        (lost, {"DailyfillRunLost": [("north", None)]}, "the host killed two hours after its last heartbeat"),
    ]
    if back:
        north.up(moment("2026-12-15 12:00:00"))
        north.mark("2026-12-15")
        expect(north.start("2026-12-15 12:00:00", boot=True) == 0, "the start at boot did not finish the day")
        lines = north.run_log_lines()
        expect(north.start("2026-12-15 12:30:00", boot=True) == 0, "the second start at boot failed")
        expect(north.run_log_lines() == lines, "the start at boot on a day done wrote When.txt lines")
        expected += [
            ("2026-12-15 12:10:00", {}, "the start at boot finished the day"),
            ("2026-12-16 09:00:00", {}, "Tuesday done: nothing missed"),
        ]
        return [north], "2026-12-16 10:00:00", expected
    expected += [
        ("2026-12-16 08:00:00", {"DailyfillRunLost": [("north", None)]},
         "Tuesday's wait over: the lost run, not a missed day too"),
    ]
    return [north], "2026-12-16 10:00:00", expected


def new_campaign_beside_an_old_one(work, source, program):
    """A new campaign's first start waits for hours beside a campaign that runs well: nothing fires,
    its hourly heartbeats keep it from being lost. Stopped (SIGTERM, as systemctl stop) and never
    started again, its first working day goes by without its run: missed, for it alone."""
    old = Campaign(work, "old", source, program)
    new = Campaign(work, "new", source, program)
    for day in ("2026-12-14", "2026-12-15", "2026-12-16"):
        old.mark(day)
        expect(old.start(day + " 07:30:00") == 0, "the old campaign's run of %s failed" % day)
        if day == "2026-12-15":
            status, _ = new.waiting("2026-12-15 07:30:00", SPEED, "2026-12-15 11:30:00", signal.SIGTERM)
            expect(status == 143, "the new campaign's stopped run exited %s, not 143" % status)
    return [old, new], "2026-12-16 10:00:00", [
        ("2026-12-15 07:45:00", {}, "the new campaign's first wait"),
        ("2026-12-15 11:45:00", {}, "still waiting, heard from every hour"),
        ("2026-12-15 13:00:00", {}, "stopped: no page"),
        ("2026-12-16 07:00:00", {}, "its first working day's wait not over yet"),
        ("2026-12-16 08:00:00", {"DailyfillWorkingDayMissed": [("new", None)]},
         "its first working day went by; the old campaign ran"),
    ]


def a_stop_then_a_start(work, source, program, started_again):
    """A run stopped in its wait (SIGTERM: systemctl stop, a shutdown) pages nobody. A start after it
    finishes the day; without one, the day is missed once its wait is over."""
    campaign = Campaign(work, "dailyfill", source, program)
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
    return [campaign], "2026-12-16 10:00:00", expected


def a_failed_day_then_a_holiday(work, source, program):
    """Tuesday's start fails before the day is recorded (Flag.txt gone); Wednesday is a holiday,
    whose start ends well; Thursday is done. Tuesday is DailyfillRunFailed's throughout, never also a
    missed day; Thursday done clears it."""
    campaign = Campaign(work, "dailyfill", source, program, calendar="2026-12-16 Company day\n")
    campaign.mark("2026-12-14")
    expect(campaign.start("2026-12-14 07:30:00") == 0, "Monday's run failed")
    os.remove(os.path.join(campaign.folder, "Flag.txt"))
    expect(campaign.start("2026-12-15 07:30:00") == 1, "Tuesday's run without Flag.txt did not fail")
    campaign.write("Flag.txt", "0\r\n")
    expect(campaign.start("2026-12-16 07:30:00") == 0, "the holiday's start failed")
    campaign.mark("2026-12-17")
    expect(campaign.start("2026-12-17 07:30:00") == 0, "Thursday's run failed")
    failed = {"DailyfillRunFailed": [("dailyfill", 1)]}
    return [campaign], "2026-12-17 10:00:00", [
        ("2026-12-15 08:00:00", failed, "Tuesday failed"),
        ("2026-12-16 08:00:00", failed, "the holiday's start ended well; Tuesday's wait is over"),
        ("2026-12-17 07:00:00", failed, "before Thursday's run"),
        ("2026-12-17 08:00:00", {}, "Thursday done"),
    ]


def an_unreadable_calendar(work, source, program):
    """Tuesday's start cannot read its calendar (exit 2, before anything): alerted as a failure, on
    Tuesday at once and the day after, not as a missed day."""
    campaign = Campaign(work, "dailyfill", source, program, calendar="2026-12-25 Christmas\n")
    campaign.mark("2026-12-14")
    expect(campaign.start("2026-12-14 07:30:00") == 0, "Monday's run failed")
    campaign.write("holidays.txt", "2026-13-01 no such month\n")
    expect(campaign.start("2026-12-15 07:30:00") == 2, "the start with a bad calendar did not exit 2")
    failed = {"DailyfillRunFailed": [("dailyfill", 2)]}
    return [campaign], "2026-12-16 10:00:00", [
        ("2026-12-15 08:00:00", failed, "the calendar cannot be read"),
        ("2026-12-16 08:00:00", failed, "Tuesday's wait is over: still the failure, not a missed day"),
    ]


SCENARIOS = {
    "killed_in_the_wait_host_back": lambda w, s, p: killed_in_the_wait(w, s, p, back=True),
    "killed_in_the_wait_host_never_back": lambda w, s, p: killed_in_the_wait(w, s, p, back=False),
    "new_campaign_beside_an_old_one": new_campaign_beside_an_old_one,
    "a_stop_then_a_start": lambda w, s, p: a_stop_then_a_start(w, s, p, started_again=True),
    "a_stop_and_no_start": lambda w, s, p: a_stop_then_a_start(w, s, p, started_again=False),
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
    base = moment(BASE)
    work = tempfile.mkdtemp(prefix="dailyfill-alerts-")
    try:
        tests = []
        for name in options.scenario or sorted(SCENARIOS):
            folder = os.path.join(work, name)
            os.makedirs(folder)
            campaigns, end, expected = SCENARIOS[name](folder, options.source, os.path.abspath(options.program))
            print("%s: %d checkpoints over the metrics of %s" % (
                name, len(expected), ", ".join("%s (%d versions)" % (c.name, len(c.served)) for c in campaigns)))
            tests.append("  # %s\n  - interval: %ds\n    input_series:\n%s\n    alert_rule_test:\n%s" % (
                name, STEP, series(campaigns, base, moment(end)), checkpoints(alerts, base, expected)))
        test_file = os.path.join(work, "alerts-on-real-runs-test.yml")
        with open(test_file, "w") as out:
            out.write("# Made by tests/deploy/alerts_on_real_runs.py from the metrics files of real runs; time 0 "
                      "is Monday 14 December 2026, 00:00 local time.\nrule_files:\n  - %s\nevaluation_interval: 5m\n"
                      "tests:\n%s\n" % (rules, "\n\n".join(tests)))
        result = subprocess.run([options.promtool, "test", "rules", test_file], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        print(result.stdout)
        return 0 if result.returncode == 0 else 1
    finally:
        if options.keep:
            shutil.copytree(work, os.path.join(options.keep, os.path.basename(work)))
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
