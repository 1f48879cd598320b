#!/usr/bin/env python3
"""Stops the real program at every point a stop can come and checks that the day survives.

For each day of its scenarios, the sweep first runs the day's starts without a stop (the
reference), tracing the first start's renames, fsyncs, fdatasyncs and unlinks with strace. Then,
for each of those calls and each signal, it runs the first start again from the same seed, stopped
by the signal at that call (strace's fault injection), and starts the program again as the day's
schedule has it until the day is done. Every stopped day must end as its reference did: the call
list, the completions, Inf, the station files, Flag.txt, the day record, the history, the day's
gauges and the figures a start that finds the day done prints; each start must exit as a start
may (0, the day's own failure, or the stopped start's signal); and no start may leave the day to a
person. A stop before the fill committed on a day the schedule does not come back to is a day
missed: it must then end as the same days with no start at all on the stopped one.

Usage: stop_sweep.py --program BUILD/dailyfill --source DIR [--scenario NAME]... [--signal KILL|TERM]...
                     [--sample N] [--jobs N] [--keep DIR]
  --sample N   every Nth stop point of each kind (its offset rotating with the signal), not all
  --keep DIR   the folders of the cases that fail are copied there
Exit status 0 when every case held, 1 otherwise (each failing case named with what differs).
"""

import argparse
import concurrent.futures
import datetime
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

STOP_CALLS = ["rename", "renameat", "renameat2", "fsync", "fdatasync", "unlink", "unlinkat"]
# What a start stopped by each signal exits with, as strace passes it on: a kill is raised again on
# strace itself; the program ends a SIGTERM with 128 + 15.
SIGNALS = {"KILL": {-9, 137}, "TERM": {143, -15}}
FAKETIME_LIBRARY = "/usr/$LIB/faketime/libfaketime.so.1"

# A scenario: the seed of its campaign, its settings and the starts of its schedule. The first start
# is the one stopped; `again` is when the same day is started again after a stop (None: the
# schedule's next starts take over); `observer` a later start that finds the last day done and
# prints its figures.
SCENARIOS = {
    # Tuesday 15th, first pass: 'L' and 'S' rows up to 6000, no switch.
    "plain": dict(
        flag="0", previous=3000, full=20000, completed_l=400, bad_phone=False, max_left_out=100,
        marks=["2026-12-15"], starts=["2026-12-15 08:00:00"], again="2026-12-15 09:00:00",
        observer="2026-12-15 10:30:00"),
    # Tuesday 15th, first pass that completes the previous list (every user completed): the switch
    # to "1" and the purge; one phone of the full list holds a line break and max_left_out is 0,
    # so the day ends with exit 1.
    "left_out": dict(
        flag="0", previous=100, full=3000, completed_l=100, bad_phone=True, max_left_out=0,
        marks=["2026-12-15"], starts=["2026-12-15 08:00:00"], again="2026-12-15 09:00:00",
        observer="2026-12-15 10:30:00"),
    # Friday 18th at 23:59, second pass, then the Saturday and Monday starts.
    "friday": dict(
        flag="1", previous=3000, full=20000, completed_l=400, bad_phone=False, max_left_out=100,
        marks=["2026-12-18", "2026-12-21"],
        starts=["2026-12-18 23:59:00", "2026-12-19 08:00:00", "2026-12-21 08:00:00"], again=None,
        observer="2026-12-21 10:30:00"),
}


def seed(folder, source, scenario):
    os.makedirs(os.path.join(folder, "station"))
    for name in ("campaign", "station"):
        with open(os.path.join(source, "schema", "sqlite", name + ".sql")) as schema:
            connection = sqlite3.connect(os.path.join(folder, name + ".db"))
            connection.executescript(schema.read())
            connection.commit()
            connection.close()
    campaign = sqlite3.connect(os.path.join(folder, "campaign.db"))
    campaign.executemany("insert into lst_obz_cur_mnt_prev (user_id, phone) values (?, ?)",
                         [(i, 79160000000 + i) for i in range(1, scenario["previous"] + 1)])
    full = [(100000 + i, 79260000000 + i) for i in range(1, scenario["full"] + 1)]
    if scenario["bad_phone"]:
        full[41] = (full[41][0], "7926\n0000042")
    campaign.executemany("insert into lst_obz_cur_mnt_all (user_id, phone) values (?, ?)", full)
    campaign.executemany("insert into lst_obz_complete (user_id, deb_status) values (?, 'L')",
                         [(i,) for i in range(1, scenario["completed_l"] + 1)])
    campaign.executemany("insert into ctrl_lst_obz (date_update) values (?)",
                         [(mark + " 05:00:00",) for mark in scenario["marks"]])
    campaign.commit()
    campaign.close()
    with open(os.path.join(folder, "When.txt"), "wb"):
        pass
    # The working day before the first start, done: the history then reaches back past the days
    # the sweep stops, so that a day it misses is counted as one.
    before = datetime.date.fromisoformat(scenario["starts"][0][:10]) - datetime.timedelta(days=1)
    with open(os.path.join(folder, "dailyfill.day"), "wb") as day:
        day.write("".join("%s = %s\r\n" % line for line in [
            ("version", "3"), ("campaign", "dailyfill"), ("date", before.strftime("%d.%m.%Y")), ("again", "no"),
            ("started", before.isoformat() + " 08:00:00"), ("control_tries", "1"), ("control_wait_ms", "0"),
            ("flag_read", '"%s"' % scenario["flag"]), ("path", "no_top_up"),
            ("handed_over", before.isoformat() + " 08:00:01"), ("done", before.isoformat() + " 08:00:01"),
            ("exit_status", "0")]).encode())
    with open(os.path.join(folder, "Flag.txt"), "wb") as flag:
        flag.write(scenario["flag"].encode() + b"\r\n")
    with open(os.path.join(folder, "dailyfill.ini"), "w") as settings:
        settings.write("[campaign]\nconnection = sqlite:campaign.db\n\n"
                       "[station]\nconnection = sqlite:station.db\nfolder = station\n"
                       "max_left_out = %d\n\n[report]\nmetrics_file = m.prom\n" % scenario["max_left_out"])


# libfaketime keeps a shared memory segment named after the process id in /dev/shm, which a
# killed start leaves behind; a later start given the same id then fails in libfaketime before the
# program runs. As root each start gets a /dev/shm of its own (a tmpfs in its own mount namespace),
# so nothing is left behind on the machine and nothing left there can meet a start.
PRIVATE_SHM = (["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs -o size=1m tmpfs /dev/shm && exec "$@"', "sh"] if os.geteuid() == 0 else [])


def command(program, fake_time, strace=None):
    """The program's command line under libfaketime, traced or stopped by strace where asked."""
    environment = ["LD_PRELOAD=" + FAKETIME_LIBRARY, "FAKETIME=@" + fake_time, "FAKETIME_DONT_FAKE_MONOTONIC=1"]
    if strace is None:
        return PRIVATE_SHM + ["env"] + environment + [program]
    line = PRIVATE_SHM + ["strace", "-f", "-qq"]
    for variable in environment:
        line += ["-E", variable]
    return line + strace + [program]


def start(folder, program, fake_time, strace=None):
    """One start in `folder`: its exit status and its standard output."""
    result = subprocess.run(command(program, fake_time, strace), cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    with open(os.path.join(folder, "starts.log"), "ab") as log:
        log.write(("== %s %s: exit %d\n" % (fake_time, " ".join(strace or []), result.returncode)).encode())
        log.write(result.stdout + result.stderr)
    return result.returncode, result.stdout.decode(errors="replace")


def stop_points(folder, program, fake_time):
    """How many times the start makes each stop call, per thread in the order threads appear (strace
    counts an injection's calls per thread)."""
    trace = os.path.join(folder, "trace.txt")
    status, _ = start(folder, program, fake_time, ["-o", trace, "-e", "trace=" + ",".join(STOP_CALLS)])
    counts = {}
    threads = []
    with open(trace) as lines:
        for line in lines:
            match = re.match(r"(\d+)\s+(\w+)\(", line)
            if not match:
                continue
            thread, call = match.groups()
            if thread not in threads:
                threads.append(thread)
            counts[(threads.index(thread), call)] = counts.get((threads.index(thread), call), 0) + 1
    os.remove(trace)
    return status, counts


def record(folder):
    fields = {}
    path = os.path.join(folder, "dailyfill.day")
    if not os.path.exists(path):
        return fields
    with open(path, encoding="utf-8", errors="replace") as text:
        for line in text:
            key, separator, value = line.rstrip("\r\n").partition(" = ")
            if separator and not key.startswith("#"):
                fields[key] = value
    return fields


# What differs between two runs of the same day without being part of what the day is: times, the
# station file's stamp, how long the wait took.
RECORD_TIMES = {"started", "fill_sent", "fill_committed", "handing_over", "handed_over", "switch_decided",
                "switch_finished", "done", "control_wait_ms", "station_file"}
HISTORY_TIMES = {"started", "fill_committed", "done", "control_wait_ms"}
METRICS_TIMES = re.compile(r"^dailyfill_(last_run_|control_wait_seconds)")


def state(folder, skip_history_dates=()):
    """What the day left, with what may differ between two runs of it taken out."""
    campaign = sqlite3.connect(os.path.join(folder, "campaign.db"))
    station = sqlite3.connect(os.path.join(folder, "station.db"))
    result = {
        "call list": sorted(campaign.execute("select user_id, phone, deb_status from lst_obz_cur_mnt")),
        "completions": sorted(campaign.execute("select user_id, deb_status from lst_obz_complete")),
        "Inf": sorted(station.execute('select * from Inf'), key=repr),
    }
    campaign.close()
    station.close()
    files = sorted(os.listdir(os.path.join(folder, "station")))
    result["station files"] = [open(os.path.join(folder, "station", name), "rb").read() for name in files]
    recorded = record(folder)
    result["station file named in the record"] = recorded.get("station_file") in files if files else True
    result["Flag.txt"] = open(os.path.join(folder, "Flag.txt"), "rb").read()
    result["record"] = {key: value for key, value in recorded.items() if key not in RECORD_TIMES}
    history = []
    path = os.path.join(folder, "dailyfill.history")
    if os.path.exists(path):
        lines = [line.rstrip("\n").split("\t") for line in open(path, encoding="utf-8") if not line.startswith("#")]
        header = lines[0]
        for line in lines[1:]:
            entry = dict(zip(header, line))
            if entry["date"] in skip_history_dates:
                continue
            history.append({key: value for key, value in entry.items() if key not in HISTORY_TIMES})
    result["history"] = history
    metrics = []
    if os.path.exists(os.path.join(folder, "m.prom")):
        for line in open(os.path.join(folder, "m.prom")):
            if not line.startswith("#") and not METRICS_TIMES.match(line):
                metrics.append(line.strip())
    result["metrics"] = sorted(metrics)
    return result


def figures(summary):
    """The figure lines of a start that found the day done, the station file's folder left out."""
    lines = []
    for line in summary.splitlines():
        if re.match(r"dailyfill:\s+(rows added|call list|handed over|rows left out):", line):
            lines.append(re.sub(r" and \S+/(\d+\.txt)", r" and \1", line))
    return lines


def committed(folder, rows_before):
    campaign = sqlite3.connect(os.path.join(folder, "campaign.db"))
    count = campaign.execute("select count(*) from lst_obz_cur_mnt").fetchone()[0]
    campaign.close()
    return count != rows_before


class Day:
    """A scenario's seed, its references and its stop points."""

    def __init__(self, name, program, source, work):
        self.name = name
        self.program = program
        self.scenario = SCENARIOS[name]
        self.work = work
        self.seed = os.path.join(work, name + "-seed")
        seed(self.seed, source, self.scenario)
        self.reference, self.points = self.run_reference(self.scenario["starts"], traced=True)
        # A stop before the fill committed on a day the schedule does not come back to: the day is
        # missed, as if nobody had started it.
        self.missed = None
        if self.scenario["again"] is None:
            self.missed, _ = self.run_reference(self.scenario["starts"][1:], traced=False)

    def copy(self, label):
        folder = os.path.join(self.work, label)
        shutil.copytree(self.seed, folder)
        return folder

    def run_reference(self, starts, traced):
        folder = self.copy("%s-reference-%d" % (self.name, len(starts)))
        points = {}
        for index, moment in enumerate(starts):
            if index == 0 and traced:
                status, points = stop_points(folder, self.program, moment)
            else:
                status, _ = start(folder, self.program, moment)
            if status not in (0, 1):
                raise RuntimeError("the reference of %s exited %d at %s: see %s" % (self.name, status, moment, folder))
        _, summary = start(folder, self.program, self.scenario["observer"])
        return (state(folder), figures(summary), record(folder).get("exit_status")), points

    def rows_before(self):
        campaign = sqlite3.connect(os.path.join(self.seed, "campaign.db"))
        count = campaign.execute("select count(*) from lst_obz_cur_mnt").fetchone()[0]
        campaign.close()
        return count

    def cases(self, signals, sample):
        for signal_index, signal in enumerate(signals):
            for (thread, call), count in sorted(self.points.items()):
                for n in range(1, count + 1):
                    if sample > 1 and (n + signal_index) % sample != 0:
                        continue
                    yield (signal, thread, call, n)

    def check(self, case, keep):
        signal, thread, call, n = case
        label = "%s-%s-%s%d-t%d" % (self.name, signal, call, n, thread)
        folder = self.copy(label)
        problems = []
        starts = self.scenario["starts"]
        inject = "%s:signal=%s:when=%d" % (call, signal, n)
        status, _ = start(folder, self.program, starts[0], ["-o", "/dev/null", "-e", "trace=" + call, "-e",
                                                            "inject=" + inject])
        day_failure = self.reference[2] not in (None, "0")
        allowed = {0, 1} if day_failure else {0}
        if status not in allowed | SIGNALS[signal]:
            problems.append("the stopped start exited %d" % status)
        was_committed = committed(folder, self.rows_before())
        schedule = starts[1:]
        if self.scenario["again"] is not None:
            schedule = [self.scenario["again"]] * 3
        for moment in schedule:
            if self.scenario["again"] is not None and record(folder).get("done"):
                break
            status, summary = start(folder, self.program, moment)
            if status not in allowed:
                problems.append("the start at %s exited %d: %s" % (moment, status, summary.splitlines()[:1]))
        if not record(folder).get("done"):
            problems.append("the day is not done after its starts: only a person could finish it")
        _, summary = start(folder, self.program, self.scenario["observer"])
        expected = self.reference
        skip = ()
        if self.missed is not None and not was_committed:
            expected = self.missed
            skip = (starts[0][8:10] + "." + starts[0][5:7] + "." + starts[0][0:4],)
        observed = (state(folder, skip), figures(summary), record(folder).get("exit_status"))
        expected_state = expected[0]
        if skip:
            expected_state = dict(expected_state)
            expected_state["history"] = [entry for entry in expected_state["history"] if entry["date"] not in skip]
        for key, value in expected_state.items():
            if observed[0].get(key) != value:
                problems.append("%s differs: %s" % (key, describe(value, observed[0].get(key))))
        if observed[1] != expected[1]:
            problems.append("the done day's figures differ: %s" % describe(expected[1], observed[1]))
        if problems and keep:
            shutil.copytree(folder, os.path.join(keep, label), dirs_exist_ok=True)
        shutil.rmtree(folder, ignore_errors=True)
        return label, problems


def describe(expected, observed):
    if isinstance(expected, list) and isinstance(observed, list):
        missing = [item for item in expected if item not in observed][:3]
        extra = [item for item in observed if item not in expected][:3]
        return "expected but not there %r; there but not expected %r" % (missing, extra)
    if isinstance(expected, dict) and isinstance(observed, dict):
        keys = sorted(set(expected) | set(observed))
        return ", ".join("%s: %r -> %r" % (k, expected.get(k), observed.get(k)) for k in keys
                         if expected.get(k) != observed.get(k))
    return "%r -> %r" % (expected, observed)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--scenario", action="append", choices=sorted(SCENARIOS))
    parser.add_argument("--signal", action="append", choices=sorted(SIGNALS))
    parser.add_argument("--sample", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--keep")
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.program)
    work = tempfile.mkdtemp(prefix="dailyfill-stop-sweep-")
    failed = 0
    total = 0
    try:
        for name in arguments.scenario or sorted(SCENARIOS):
            day = Day(name, program, os.path.abspath(arguments.source), work)
            cases = list(day.cases(arguments.signal or sorted(SIGNALS), arguments.sample))
            print("%s: %d stop points traced (%s), %d cases" % (
                name, sum(day.points.values()),
                ", ".join("%s %d" % (call, count) for (_, call), count in sorted(day.points.items())), len(cases)),
                flush=True)
            with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
                for label, problems in pool.map(lambda case: day.check(case, arguments.keep), cases):
                    total += 1
                    if problems:
                        failed += 1
                        print("FAILED %s:\n  %s" % (label, "\n  ".join(problems)), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d of %d stopped starts ended their day as the reference did" % (total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
