#!/usr/bin/env python3
"""A month in a box: plans the days scripts/lib/soak.sh runs on the Debian package, and checks them.

Two campaigns of the package run side by side on a booted Debian system: `faulted`, which meets the
faults drawn here from the seed, and its twin `clean`, which meets none. Before each day the twin is
set to faulted's state of the evening before; after it, faulted must hold what the twin holds
wherever the day could be done (the call list, Inf, the day's station file, Flag.txt, the
completions, the day record, the history and the day gauges), and what the job says of the day (each
start's exit status, the summary's first line, the day record, the history, the day gauges and the
alerts the rules raise over the metrics) must be what the day's kind, its data and its faults make it.
Between the days this plays the dialer: a share of the list completed, a few phones the station
cannot take.

Usage: soak.py --run FOLDER COMMAND
  plan                the days, their kinds and faults, one line a day ("DATE KIND FAULTS")
  calendar            the calendar file of the month
  evening DATE        the dialer's evening before DATE, on faulted's campaign database
  before DATE         faulted's state before DATE and what the day must end as
  after DATE          the day's checks; one line of the table
  report              the alerts the rules raise each evening, then the table; exit 1 on any difference
FOLDER holds soak.conf (written by soak.sh) and what each day leaves in days/DATE/.
"""

import argparse
import calendar
import collections
import datetime
import json
import math
import os
import random
import re
import subprocess
import sys

# The month: its 10th on a Saturday, a holiday, a Saturday that works for it, the 22nd and the 23rd.
START = datetime.date(2026, 10, 1)
CALENDAR = [
    (datetime.date(2026, 10, 3), "working", "For Monday 5 October"),
    (datetime.date(2026, 10, 5), "holiday", "Founders Day"),
]
PREVIOUS_USERS = 400  # lst_obz_cur_mnt_prev: 'L' users
FULL_USERS = 12000  # lst_obz_cur_mnt_all: 'S' users, enough for a Friday's 18000 rows to take some
MAX_LEFT_OUT = 2
WAIT_LIMIT_SECONDS = 20
WEEK_DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]

# Each fault and the part of the day it comes in. Two faults of a day come in different parts, or
# both while the run waits; `host_down` comes alone.
FAULTS = {
    "station_refusing": "start",  # the station's server down at the start, back after the mark
    "folder_full": "start",  # the station folder a full tmpfs, freed after the first failure
    "campaign_restart": "wait",  # the campaign's server restarted while the run waits
    "reinstall": "wait",  # the package reinstalled while the run waits
    "mark_late": "wait",  # the control mark some seconds late
    "mark_never": "wait",  # no control mark: the wait gives up at wait_limit
    "stop": "step",  # systemctl stop at a step, the operator starts it again
    "kill": "step",  # systemctl kill -s KILL at a step, the unit restarts it
    "power_off": "step",  # the container powered off (or its power cut) at a step, booted again
    "again": "again",  # the operator's --again while the day is not done
    "host_down": "alone",  # no start at all that day
}
# The steps a stop may come after: the wait (the lock's line), then each line of the day record.
STEPS = ["waiting", "station_file", "fill_sent", "fill_committed", "handing_over", "handed_over_rows",
         "handed_over", "done"]
# A stop after these finds the fill committed: the next start finishes the day.
COMMITTED_STEPS = {"fill_committed", "handing_over", "handed_over_rows", "handed_over"}


def day_kind(date):
    """The kind of a date, with the calendar's name: working, weekend, holiday or moved_working_day."""
    for listed, how, name in CALENDAR:
        if listed == date:
            return ("moved_working_day" if how == "working" else "holiday"), name
    return ("weekend" if date.weekday() >= 5 else "working"), None


def runs(date):
    return day_kind(date)[0] in ("working", "moved_working_day")


def kind_text(date):
    kind, name = day_kind(date)
    words = {"working": "working day", "weekend": "weekend", "holiday": "holiday",
             "moved_working_day": "moved working day"}[kind]
    return "%s (%s)" % (words, name) if name else words


def midnight(date):
    """A date's start in Unix time: the container keeps UTC."""
    return calendar.timegm(date.timetuple())


def calendar_text():
    lines = ["# The soak's month: a holiday, and a Saturday that works for it."]
    for date, how, name in CALENDAR:
        lines.append("%s %s%s" % (date.isoformat(), "working " if how == "working" else "", name))
    return "\n".join(lines) + "\n"


def dotted(date):
    return date.strftime("%d.%m.%Y")


# --- the plan ----------------------------------------------------------------------------------------

def compatible(a, b):
    if "alone" in (FAULTS[a], FAULTS[b]) or a == b:
        return False
    pair = {a, b}
    if "mark_never" in pair and (pair & {"stop", "kill", "power_off", "folder_full", "mark_late"}):
        return False
    if "folder_full" in pair and pair & {"stop", "kill", "power_off"}:
        return False
    return FAULTS[a] != FAULTS[b] or FAULTS[a] == "wait"


def fits(fault, day_faults, index):
    if len(day_faults) >= 2:
        return False
    # The history begins with the first day: a day missed before it is no day missed.
    if fault == "host_down":
        return index > 0 and not day_faults
    return all(compatible(fault, other) for other in day_faults)


def with_parameters(fault, others, rng):
    """A fault with what it needs: the step a stop comes after, how late a mark is, ..."""
    if fault in ("stop", "kill"):
        return "%s:%s" % (fault, rng.choice(STEPS))
    if fault == "power_off":
        return "power_off:%s:%s" % (rng.choice(STEPS), rng.choice(["poweroff", "cut"]))
    if fault == "mark_late":
        return "mark_late:%d" % rng.randint(3, 10)
    if fault == "again":
        # Refused either way: by the lock while the run waits, or as a day not done after a failure.
        return "again:%s" % ("stopped" if {"stop", "folder_full"} & set(others) else "waiting")
    return fault


def plan(seed, days):
    """Each day's date and faults. Every kind of fault comes once where the working days leave room
    for it; then about every third working day without one gets one, and every fourth with one a
    second, at random."""
    rng = random.Random(seed)
    dates = [START + datetime.timedelta(days=i) for i in range(days)]
    working = [i for i, date in enumerate(dates) if runs(date)]
    faults = {i: [] for i in working}
    for _ in range(200):
        faults = {i: [] for i in working}
        kinds = sorted(FAULTS)
        rng.shuffle(kinds)
        placed = 0
        for kind in kinds:
            # A day without a fault first: a pair only where no such day is left.
            for wanted in (0, 1):
                candidates = [i for i in working if len(faults[i]) == wanted and fits(kind, faults[i], i)]
                if candidates:
                    faults[rng.choice(candidates)].append(kind)
                    placed += 1
                    break
        if placed == len(FAULTS):
            break
    for i in working:
        if not faults[i] and rng.random() < 0.35:
            faults[i].append(rng.choice([k for k in sorted(FAULTS) if fits(k, [], i)]))
        second = [k for k in sorted(FAULTS) if fits(k, faults[i], i)]
        if len(faults[i]) == 1 and second and rng.random() < 0.25:
            faults[i].append(rng.choice(second))
    # The day the first pass ends: its eve the dialer completes every user of the previous list left.
    switch_index = rng.randint(3, 6)
    lines = []
    for i, date in enumerate(dates):
        day_faults = faults.get(i, [])
        with_params = [with_parameters(f, day_faults, rng) for f in sorted(day_faults, key=list(FAULTS).index)]
        lines.append((date, day_kind(date)[0], with_params))
    return lines, switch_index


# --- the databases and files ---------------------------------------------------------------------------

class Soak:
    """The run's settings (soak.conf) and the sides' databases and files."""

    def __init__(self, folder):
        self.folder = folder
        self.conf = {}
        with open(os.path.join(folder, "soak.conf")) as conf:
            for line in conf:
                key, _, value = line.rstrip("\n").partition("=")
                self.conf[key] = value
        self.root = self.conf["root"]
        self.seed = int(self.conf["seed"])
        self.days = int(self.conf["days"])

    def psql(self, side, sql):
        """The rows of `sql` on side's campaign database, each a list of texts."""
        result = subprocess.run(
            [os.path.join(self.conf["pg_bin"], "psql"), "-X", "-q", "-A", "-t", "-F", "\t", "-v", "ON_ERROR_STOP=1",
             "-h", "127.0.0.1", "-p", self.conf["pg_port_" + side], "-U", self.conf["pg_user"], "-d", "soak"],
            input=sql, capture_output=True, text=True, env=dict(os.environ, PGPASSWORD=self.conf["pg_password"]))
        if result.returncode != 0:
            raise RuntimeError("psql on %s: %s" % (side, result.stderr.strip()))
        return [line.split("\t") for line in result.stdout.splitlines() if line]

    def mariadb(self, side, sql):
        result = subprocess.run(
            ["mariadb", "--no-defaults", "--protocol=tcp", "-h", "127.0.0.1", "-P", self.conf["mariadb_port_" + side],
             "-u", self.conf["mariadb_user"], "-p" + self.conf["mariadb_password"], "-N", "-B", "soak", "-e", sql],
            capture_output=True)
        if result.returncode != 0:
            raise RuntimeError("mariadb on %s: %s" % (side, result.stderr.decode(errors="replace").strip()))
        return [line.split(b"\t") for line in result.stdout.splitlines()]

    def path(self, *parts):
        return os.path.join(self.root, *[part.lstrip("/") for part in parts])

    def working(self, side, name):
        return self.path("var/lib/dailyfill", side, name)

    def day_folder(self, date):
        folder = os.path.join(self.folder, "days", date.isoformat())
        os.makedirs(folder, exist_ok=True)
        return folder


def read_bytes(path):
    try:
        with open(path, "rb") as data:
            return data.read()
    except FileNotFoundError:
        return None


def record_of(soak, side):
    """The day record's lines as a dict."""
    fields = {}
    text = read_bytes(soak.working(side, "dailyfill.day"))
    for line in (text or b"").decode(errors="replace").splitlines():
        key, separator, value = line.partition(" = ")
        if separator:
            fields[key] = value
    return fields


def metrics_of(text):
    """A metrics file's samples: {'name{labels}': value}, the campaign label taken out."""
    samples = {}
    for line in (text or b"").decode(errors="replace").splitlines():
        if line and not line.startswith("#"):
            series, _, value = line.rpartition(" ")
            samples[re.sub(r'campaign="[^"]*",?', "", series).replace("{}", "")] = float(value)
    return samples


DAY_GAUGES = re.compile(r"^dailyfill_(day_|rows_added|call_list_rows|exported_rows|export_passes|rows_left_out|"
                        r"control_wait_seconds)")
# What two runs of the same day may differ in without the day being another: its times and waits.
DAY_TIMES = re.compile(r"^dailyfill_(day_timestamp_seconds|control_wait_seconds)")
RECORD_TIMES = {"started", "fill_sent", "fill_committed", "handing_over", "handed_over", "switch_decided",
                "switch_finished", "done", "control_wait_ms", "control_tries", "station_file", "campaign"}
HISTORY_SAME = ("again", "exit_status", "failed_at", "path", "add", "handed_over", "rows_left_out")


def day_gauges(samples):
    return {name: value for name, value in samples.items() if DAY_GAUGES.match(name)}


def bad_phone_sql():
    return "phone like '%' || chr(10) || '%'"


def campaign_state(soak, side):
    rows = soak.psql(side, """
        select (select count(distinct user_id) from lst_obz_cur_mnt_prev t
                 where not exists (select 1 from lst_obz_complete c where c.user_id = t.user_id)),
               (select count(*) from lst_obz_cur_mnt),
               (select count(*) from lst_obz_cur_mnt_all t
                 where not exists (select 1 from lst_obz_complete c where c.user_id = t.user_id)),
               (select count(*) from lst_obz_cur_mnt where %s);""" % bad_phone_sql())
    remaining, listed, full_left, bad = (int(value) for value in rows[0])
    return {"remaining": remaining, "list": listed, "full_left": full_left, "bad": bad}


def flag_of(soak, side):
    text = read_bytes(soak.working(side, "Flag.txt")) or b""
    return text.decode(errors="replace").split("\n")[0].rstrip("\r")


def station_files(soak, side):
    folder = soak.path("srv", "station-" + side)
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


# --- the dialer's evening -------------------------------------------------------------------------------

def evening(soak, date):
    """After a working day the dialer completes a share of the list; on some evenings a few phones of
    the list change into ones the station cannot take (a line break in them), and the day after they
    are mended. On the eve of the day the first pass is to end, every 'L' user left is completed; while
    the list holds no 'L' user to complete the first pass ends with the next hand-off, and that day
    a few more phones than max_left_out are damaged: the switch and the rows left out on one day."""
    day_before = date - datetime.timedelta(days=1)
    if date == START or not runs(day_before):
        return "no working day before: the dialer has nothing"
    _, switch_index = plan(soak.seed, soak.days)
    rng = random.Random("%d:%s" % (soak.seed, date.isoformat()))
    users = soak.psql("faulted", """
        select distinct m.user_id, m.deb_status from lst_obz_cur_mnt m
         where not exists (select 1 from lst_obz_complete c where c.user_id = m.user_id) order by 1, 2;""")
    share = rng.uniform(0.3, 0.6)
    completed = rng.sample(users, math.ceil(share * len(users))) if users else []
    working_index = sum(1 for i in range((date - START).days + 1) if runs(START + datetime.timedelta(days=i)))
    flag = flag_of(soak, "faulted")
    if flag == "0" and runs(date) and working_index >= switch_index:
        completed += soak.psql("faulted", """
            select distinct t.user_id, 'L' from lst_obz_cur_mnt_prev t
             where not exists (select 1 from lst_obz_complete c where c.user_id = t.user_id);""")
    completed = sorted(set((int(user), status) for user, status in completed))
    if completed:
        soak.psql("faulted", "insert into lst_obz_complete (user_id, deb_status) values %s;" % ", ".join(
            "(%d, '%s')" % (user, status) for user, status in completed))
    soak.psql("faulted", "update lst_obz_cur_mnt set phone = replace(phone, chr(10), '') where %s;" % bad_phone_sql())
    state = campaign_state(soak, "faulted")
    damaged = 0
    if flag == "0" and state["remaining"] == 0:
        damaged = MAX_LEFT_OUT + rng.randint(1, 2)
    elif rng.random() < 0.3:
        damaged = rng.randint(1, MAX_LEFT_OUT + 1)
    damaged = min(damaged, state["list"])
    if damaged:
        positions = sorted(rng.sample(range(1, state["list"] + 1), damaged))
        soak.psql("faulted", """
            update lst_obz_cur_mnt set phone = phone || chr(10) where ctid in (
              select ctid from (select ctid, row_number() over (order by user_id, deb_status, ctid) n
                                  from lst_obz_cur_mnt) t where n in (%s));""" % ", ".join(map(str, positions)))
    return "%d users completed, %d phones the station cannot take" % (len(completed), damaged)


# --- what a day must end as ---------------------------------------------------------------------------

def fault_kinds(faults):
    return {fault.split(":")[0]: fault.split(":")[1:] for fault in faults}


def expect(date, flag, state, faults):
    """What faulted's day ends as, from its state the evening before, its kind and its faults."""
    kinds = fault_kinds(faults)
    weekday = WEEK_DAYS[date.weekday()]
    head = "dailyfill: run of %s %s: " % (weekday, dotted(date))
    expected = {"runs": runs(date), "host_down": "host_down" in kinds, "was_done_line": None, "ended_done": False}
    if not runs(date):
        expected.update(path="weekend", first_line=re.escape(head + kind_text(date) + ", nothing to do"), exit=0,
                        hand_off=False)
        return expected
    if "host_down" in kinds:
        expected.update(path=None, first_line=None, exit=None, hand_off=False)
        return expected
    if "mark_never" in kinds:
        expected.update(path="not_decided", exit=3, hand_off=False,
                        first_line=re.escape(head[:-2]) + " FAILED at the control wait: .*")
        return expected
    limit = 18000 if date.weekday() == 4 else 6000
    remaining, listed = state["remaining"], state["list"]
    added = {"L": 0, "S": 0, "month_start": 0}
    flag_after = flag
    switches = False
    if date.day == 10:
        flag_after = "0"
    if date.day == 10 and remaining >= 6000:
        path = "month_start"
        added["month_start"] = min(remaining, max(0, limit - listed))
        what = 'month start, %d users of the previous list still to complete; the flag reset to "0"' % remaining
    elif flag == "0":
        path = "first_pass"
        added["L"] = min(remaining, max(0, limit - listed))
        added["S"] = min(state["full_left"], max(0, limit - listed - added["L"]))
        switches = remaining == 0
        if switches:
            flag_after = "1"
            what = 'first pass, the previous list completed: the flag switched to "1", the second pass starts next run'
        else:
            what = "first pass, %d users of the previous list still to complete" % remaining
    elif flag == "1":
        path = "second_pass"
        divisor = 23 - date.day
        quota = 0 if divisor <= 0 else min(remaining // divisor, 1000)
        added["L"] = min(remaining, quota)
        added["S"] = min(state["full_left"], max(0, limit - listed - added["L"]))
        if divisor <= 0:
            what = "second pass, 'L' quota %d (past the 22nd; %d users of the previous list still to complete)" % (
                quota, remaining)
        else:
            what = ("second pass, 'L' quota %d (%d users of the previous list still to complete over %d days up to "
                    "the 22nd)" % (quota, remaining, divisor))
    else:
        raise RuntimeError("Flag.txt holds %r: the soak never pauses the fill" % flag)
    call_list = listed + sum(added.values())
    left_out = state["bad"]
    status = 1 if left_out > MAX_LEFT_OUT else 0
    step = next((params[0] for kind, params in kinds.items() if kind in ("stop", "kill", "power_off")), None)
    finishing = step in COMMITTED_STEPS or "folder_full" in kinds
    if step == "fill_sent":
        # A stop right after the commit was recorded as sent: whether the commit went out first is
        # the program's to tell from the call list, and only a committed fill is finished.
        finishing = None
    prefix = {True: "finished the day a run before stopped partway: ", False: "",
              None: "(finished the day a run before stopped partway: )?"}[finishing]
    if status:
        first_line = (re.escape(head[:-2]) + " FAILED at the end of the run: %d rows were left out of the "
                      "hand-off to the station, more than max_left_out \\(%d\\) of \\[station\\] allows" % (
                          left_out, MAX_LEFT_OUT))
    else:
        first_line = re.escape(head) + (prefix if finishing is None else re.escape(prefix)) + re.escape(what)
    expected["was_done_line"] = (re.escape(head) + r"the day was done at \S+ \S+ \(exit status %d(: .*)?\): "
                                 r"nothing to do; --again tops it up again" % status)
    # A stop that came once the day was done leaves the next start nothing to do.
    expected["ended_done"] = step == "done"
    expected.update(path=path, exit=status, first_line=first_line, added=added, call_list=call_list,
                    left_out=left_out, exported=call_list - left_out, flag_after=flag_after, switches=switches,
                    hand_off=True)
    return expected


def before(soak, date, faults):
    state = campaign_state(soak, "faulted")
    flag = flag_of(soak, "faulted")
    snapshot = {
        "flag": flag, "state": state, "record": record_of(soak, "faulted"),
        "gauges": day_gauges(metrics_of(read_bytes(soak.path("var/lib/prometheus/node-exporter/dailyfill-faulted.prom")))),
        "station_files": {side: station_files(soak, side) for side in ("faulted", "clean")},
        "expected": expect(date, flag, state, faults),
        "expected_clean": expect(date, flag, state, []),
    }
    with open(os.path.join(soak.day_folder(date), "before.json"), "w") as out:
        json.dump(snapshot, out, indent=1, sort_keys=True)
    return "flag %s, R %d, list %d, phones the station cannot take %d" % (
        flag, state["remaining"], state["list"], state["bad"])


# --- what a day ended as ------------------------------------------------------------------------------

def starts_in(journal):
    """Each start of the unit in its journal: its summary's first line and how it ended (an exit
    status, "KILL" for a kill, None where the journal ends before the start does: a power cut)."""
    starts = []
    for line in journal.splitlines():
        if re.match(r"Started dailyfill@\w+\.service", line):
            starts.append({"first_line": None, "end": None, "stopped": False})
        elif not starts:
            continue
        elif line.startswith("dailyfill: run of ") and starts[-1]["first_line"] is None:
            starts[-1]["first_line"] = line
        elif line.startswith("dailyfill: stopped by SIGTERM"):
            starts[-1]["stopped"] = True
        elif (match := re.search(r"Main process exited, code=(exited|killed|dumped), status=(\d+)/(\w+)", line)):
            starts[-1]["end"] = int(match.group(2)) if match.group(1) == "exited" else match.group(3)
        elif line.endswith(": Deactivated successfully.") and starts[-1]["end"] is None:
            # systemd names no status it counts as success: 0, or 143 where it is told so.
            starts[-1]["end"] = 143 if starts[-1]["stopped"] else 0
    return starts


def first_start_end(kinds):
    """How the first start of a faulted day ends, where the fault decides it."""
    if "folder_full" in kinds:
        return {1}
    if "mark_never" in kinds:
        return {3}
    if "kill" in kinds:
        return {"KILL"}
    if "stop" in kinds:
        # Stopped after its day was done, a start may end before the signal is seen.
        return {143, 0} if kinds["stop"][0] == "done" else {143}
    if "power_off" in kinds:
        step, how = kinds["power_off"]
        if how == "cut":
            return {None}
        return {143, 0} if step == "done" else {143}
    return None


def was_done(start):
    """Whether a start found its day done (its summary says so)."""
    return bool(start["first_line"]) and ": the day was done at " in start["first_line"]


class Day:
    """One day's observations of both sides, and the differences found."""

    def __init__(self, soak, date, faults):
        self.soak = soak
        self.date = date
        self.faults = faults
        self.kinds = fault_kinds(faults)
        self.folder = soak.day_folder(date)
        with open(os.path.join(self.folder, "before.json")) as data:
            self.before = json.load(data)
        self.expected = self.before["expected"]
        # The twin meets no fault: what the day ends as without one.
        self.expected_clean = self.before["expected_clean"]
        self.problems = []

    def artefact(self, name):
        return (read_bytes(os.path.join(self.folder, name)) or b"").decode(errors="replace")

    def history_entry(self, side):
        try:
            days = json.loads(self.artefact(side + ".history.json"))
        except ValueError:
            self.problems.append("%s: dailyfill history --json gave no JSON" % side)
            return None
        return next((day for day in days if day["date"] == self.date.isoformat()), None)

    def side(self, side):
        """What a side holds after the day, in the terms two runs of a day can be compared in."""
        soak = self.soak
        new_files = [name for name in station_files(soak, side) if name not in self.before["station_files"][side]]
        day_files = [name for name in new_files if name.startswith(self.date.strftime("%d%m%Y"))]
        record = record_of(soak, side)
        metrics = metrics_of(read_bytes(soak.path("var/lib/prometheus/node-exporter/dailyfill-%s.prom" % side)))
        entry = self.history_entry(side)
        return {
            "call list": sorted(tuple(row) for row in soak.psql(
                side, r"select user_id, replace(phone, chr(10), '\n'), deb_status from lst_obz_cur_mnt;")),
            "completions": sorted(tuple(row) for row in soak.psql(side, "select user_id, deb_status from lst_obz_complete;")),
            "Inf": sorted(tuple(row) for row in soak.mariadb(side, "select * from `Inf`")),
            # The export reads the call list in no order (as the table stores it, which differs between
            # a database and its copy), so the lines are compared as a set; the line count is checked
            # against the day's figures below.
            "the day's station file lines": sorted(
                line for name in day_files
                for line in (read_bytes(soak.path("srv", "station-" + side, name)) or b"").split(b"\r\n")),
            "Flag.txt": read_bytes(soak.working(side, "Flag.txt")),
            "day record": {k: v for k, v in record.items() if k not in RECORD_TIMES},
            "history": entry and {"kind": entry["kind"], "outcome": entry["outcome"],
                                  "runs": [{k: run[k] for k in HISTORY_SAME} for run in entry["runs"]]},
            "day gauges": {k: v for k, v in day_gauges(metrics).items() if not DAY_TIMES.match(k)},
            "_record": record, "_metrics": metrics, "_entry": entry, "_new_files": new_files,
            "_starts": starts_in(self.artefact(side + ".journal")),
        }

    def problem(self, text):
        self.problems.append(text)

    def check(self):
        faulted, clean = self.side("faulted"), self.side("clean")
        # What the day's script met on its way (a step never reached, a service that never settled).
        for line in self.artefact("problems.txt").splitlines():
            self.problem("the day's faults: " + line)
        expected = self.expected
        self.check_side("clean", clean, fault_free=True)
        self.check_side("faulted", faulted, fault_free=False)
        if expected["runs"] and not expected["host_down"] and expected["exit"] != 3:
            for key in faulted:
                if not key.startswith("_") and faulted[key] != clean[key]:
                    self.problem("faulted's %s differs from its twin's: %s" % (key, describe(clean[key], faulted[key])))
        self.check_again()
        return faulted

    def check_side(self, name, side, fault_free):
        expected = self.expected_clean if fault_free else self.expected
        before = self.before
        starts = side["_starts"]
        if expected["host_down"] and not fault_free:
            if starts:
                self.problem("faulted was started on a day its host was down")
            unchanged = {"Flag.txt": before["flag"], "call list rows": before["state"]["list"]}
            observed = {"Flag.txt": flag_of(self.soak, name), "call list rows": len(side["call list"])}
            if observed != unchanged or side["_new_files"] or side["_record"] != before["record"]:
                self.problem("faulted changed with its host down: %s" % describe(unchanged, observed))
            return
        if not starts:
            self.problem("%s: no start in the journal" % name)
            return
        # The start that did the day, and those after it, which find the day done (a failed day's
        # restart by the unit, a start after a stop that came once the day was done): exit 0 each.
        doing = max((i for i, start in enumerate(starts) if not was_done(start)), default=None)
        later = starts[doing + 1:] if doing is not None else starts
        for start in later:
            wanted = expected["was_done_line"]
            if start["end"] != 0 or not start["first_line"] or not re.fullmatch(wanted, start["first_line"]):
                self.problem("%s: a start after the day was done ended with %s saying %r, not 0 saying /%s/" % (
                    name, start["end"], start["first_line"], wanted))
        if expected["ended_done"]:
            if not later:
                self.problem("%s: no start found the day done after the stop that came once it was" % name)
        elif doing is None:
            self.problem("%s: no start did the day" % name)
        else:
            last = starts[doing]
            if last["end"] != expected["exit"]:
                self.problem("%s: the start that did the day ended with %s, not exit status %s" % (
                    name, last["end"], expected["exit"]))
            if not last["first_line"] or not re.fullmatch(expected["first_line"], last["first_line"]):
                self.problem("%s: the summary's first line is %r, not /%s/" % (
                    name, last["first_line"], expected["first_line"]))
        if not fault_free:
            first = first_start_end(self.kinds)
            if first is not None and starts[0]["end"] not in first:
                self.problem("faulted: its first start ended with %s, not %s" % (starts[0]["end"], " or ".join(map(str, first))))
        if fault_free or not {"stop", "kill", "power_off", "folder_full"} & set(self.kinds):
            # A run rides out a database restarted, a late mark, a station refusing for a while and
            # a reinstall without a second start; the unit starts a failed day once more, and that
            # start finds it done.
            count = 2 if expected["exit"] == 1 else 1
            if len(starts) != count:
                self.problem("%s: %d starts, not %d" % (name, len(starts), count))
        self.check_record(name, side, expected)
        self.check_history(name, side, expected)
        self.check_gauges(name, side, expected)
        files = len([f for f in side["_new_files"] if f.startswith(self.date.strftime("%d%m%Y"))])
        if files != (1 if expected["hand_off"] else 0) or len(side["_new_files"]) != files:
            self.problem("%s: new station files %s, not %s of the day" % (
                name, side["_new_files"], "one" if expected["hand_off"] else "none"))
        if expected["hand_off"]:
            lines = len(side["the day's station file lines"]) - 1 if files == 1 else None
            if lines != expected["exported"] or len(side["Inf"]) != expected["exported"]:
                self.problem("%s: %s lines in the day's station file and %d rows in Inf, not %d" % (
                    name, lines, len(side["Inf"]), expected["exported"]))
            if len(side["call list"]) != expected["call_list"]:
                self.problem("%s: %d rows in the call list, not %d" % (name, len(side["call list"]), expected["call_list"]))
            flag = (side["Flag.txt"] or b"").decode(errors="replace").split("\n")[0].rstrip("\r")
            if flag != expected["flag_after"]:
                self.problem("%s: Flag.txt %r, not %r" % (name, flag, expected["flag_after"]))

    def check_record(self, name, side, expected):
        record = side["_record"]
        if not expected["runs"]:
            if record != self.before["record"] and name == "faulted":
                self.problem("faulted: a day off changed the day record: %s" % describe(self.before["record"], record))
            return
        observed = (record.get("date"), "done" in record, record.get("exit_status"), record.get("path"))
        wanted = (dotted(self.date), expected["exit"] != 3, str(expected["exit"]), expected["path"])
        if observed != wanted:
            self.problem("%s: the day record (date, done, exit_status, path) is %s, not %s" % (name, observed, wanted))

    def check_history(self, name, side, expected):
        entry = side["_entry"]
        kind = day_kind(self.date)[0]
        if entry is None or entry["kind"] != kind:
            self.problem("%s: history names %s as %s, not %s" % (name, self.date, entry and entry["kind"], kind))
            return
        if not expected["runs"]:
            if entry["outcome"] not in ("none", "before_history") or entry["runs"]:
                self.problem("%s: history has %s for a day off" % (name, (entry["outcome"], entry["runs"])))
            return
        if expected["host_down"]:
            if entry["outcome"] != "missed" or entry["runs"]:
                self.problem("faulted: history names the day %s, not missed" % entry["outcome"])
            return
        outcome = "no_control_mark" if expected["exit"] == 3 else "done"
        run = entry["runs"][0] if entry["runs"] else {}
        observed = (entry["outcome"], len(entry["runs"]), run.get("exit_status"), run.get("path"))
        # history --json names a fill not reached "", where the day record has not_decided.
        wanted = (outcome, 1, expected["exit"], "" if expected["path"] == "not_decided" else expected["path"])
        if expected["hand_off"]:
            observed += (run.get("add"), run.get("handed_over"), run.get("rows_left_out"))
            wanted += (expected["added"], expected["exported"], expected["left_out"])
        if observed != wanted:
            self.problem("%s: history's day is %s, not %s" % (name, observed, wanted))

    def check_gauges(self, name, side, expected):
        metrics = side["_metrics"]
        gauges = day_gauges(metrics)
        if not expected["runs"]:
            # A day off keeps the day gauges of the day before, every one of them.
            if name == "faulted" and gauges != self.before["gauges"]:
                self.problem("faulted: a day off changed the day gauges: %s" % describe(self.before["gauges"], gauges))
            return
        wanted = {"dailyfill_day_exit_code": expected["exit"], "dailyfill_day_success": int(expected["exit"] == 0)}
        if expected["hand_off"]:
            wanted.update({
                "dailyfill_rows_left_out": expected["left_out"], "dailyfill_call_list_rows": expected["call_list"],
                "dailyfill_exported_rows": expected["exported"],
                'dailyfill_rows_added{mark="L"}': expected["added"]["L"],
                'dailyfill_rows_added{mark="S"}': expected["added"]["S"],
                'dailyfill_rows_added{mark="month_start"}': expected["added"]["month_start"],
            })
        observed = {key: gauges.get(key) for key in wanted}
        if observed != {key: float(value) for key, value in wanted.items()}:
            self.problem("%s: day gauges %s" % (name, describe(wanted, observed)))
        day = gauges.get("dailyfill_day_timestamp_seconds")
        if day != midnight(self.date):
            self.problem("%s: dailyfill_day_timestamp_seconds %s is not the day's midnight" % (name, day))
        last = metrics.get("dailyfill_last_run_exit_code")
        if last is not None and side["_starts"] and side["_starts"][-1]["end"] == expected["exit"] and last != expected["exit"]:
            self.problem("%s: dailyfill_last_run_exit_code %s, not %s" % (name, last, expected["exit"]))

    def check_again(self):
        if "again" not in self.kinds:
            return
        text = self.artefact("again.txt")
        match = re.match(r"exit (\d+)\n", text)
        when = self.kinds["again"][0]
        reason = ("another dailyfill run holds the folder" if when == "waiting" else
                  "--again tops up a day that is done once more, and the run for %s is not done" % dotted(self.date))
        if not match or match.group(1) != "1" or reason not in text:
            self.problem("the operator's --again (%s) was not refused with exit 1 saying %r: %r" % (when, reason, text[:300]))

    def observed_text(self, faulted):
        """The table's words for what faulted's day became, in expected_text's terms."""
        starts = faulted["_starts"]
        entry = faulted["_entry"]
        outcome = entry["outcome"] if entry else "no history line"
        if not starts:
            return "no start, %s" % outcome
        ends = " ".join(str(start["end"]) for start in starts)
        if not self.expected["runs"]:
            return "exit %s, %s" % (ends, outcome)
        if outcome == "no_control_mark":
            return "exit %s, no control mark" % ends
        gauges = day_gauges(faulted["_metrics"])
        flag = (faulted["Flag.txt"] or b"").decode(errors="replace").split("\n")[0].rstrip("\r")
        switched = ", switch" if self.before["flag"] == "0" and flag == "1" else ""
        return "exit %s, %s, +%d L +%d S -> %d, left out %d, %s%s" % (
            ends, faulted["_record"].get("path"), gauges.get('dailyfill_rows_added{mark="L"}', 0),
            gauges.get('dailyfill_rows_added{mark="S"}', 0), gauges.get("dailyfill_call_list_rows", 0),
            gauges.get("dailyfill_rows_left_out", 0), outcome, switched)


def expected_text(expected):
    if not expected["runs"]:
        return "exit 0, day off"
    if expected["host_down"]:
        return "no start, missed"
    if expected["exit"] == 3:
        return "exit 3, no control mark"
    return "exit %d, %s, +%d L +%d S -> %d, left out %d, done%s" % (
        expected["exit"], expected["path"], expected["added"]["L"], expected["added"]["S"], expected["call_list"],
        expected["left_out"], ", switch" if expected["switches"] else "")


def describe(expected, observed):
    if isinstance(expected, list) and isinstance(observed, list):
        missing = list((collections.Counter(map(repr, expected)) - collections.Counter(map(repr, observed))).elements())[:3]
        extra = list((collections.Counter(map(repr, observed)) - collections.Counter(map(repr, expected))).elements())[:3]
        return "%d against %d; the twin's, not faulted's: %r; faulted's, not the twin's: %r" % (
            len(expected), len(observed), missing, extra)
    if isinstance(expected, dict) and isinstance(observed, dict):
        keys = sorted(set(expected) | set(observed))
        return ", ".join("%s: %r -> %r" % (k, expected.get(k), observed.get(k)) for k in keys
                         if expected.get(k) != observed.get(k))
    return "%r -> %r" % (expected, observed)


def after(soak, date, faults):
    day = Day(soak, date, faults)
    faulted = day.check()
    result = {"date": date.isoformat(), "kind": kind_text(date), "faults": faults,
              "expected": expected_text(day.expected), "observed": day.observed_text(faulted),
              "problems": day.problems}
    with open(os.path.join(day.folder, "result.json"), "w") as out:
        json.dump(result, out, indent=1)
    return result


# --- the alerts ---------------------------------------------------------------------------------------

def expected_alerts(days):
    """The alerts the README names for each evening, from what became of each day, with the value each
    carries: {date: {alert: value}}. A working day that is due (the first not done since the last one
    done) and had no start is DailyfillWorkingDayMissed's; the day gauges of the last day a start
    recorded carry that day's failure (DailyfillRunFailed with its exit status, DailyfillControlMarkMissing)
    and DailyfillRowsLeftOut over the days that follow until the next working day is done; a day whose
    own start failed is left to its failure's alert, not named missed as well."""
    alerts = {}
    pending = []
    gauges = None  # (exit status, rows left out) of the day the last start recorded
    for date, expected in days:
        if expected["runs"] and not expected["host_down"]:
            gauges = (expected["exit"], expected.get("left_out", 0))
            pending = [] if expected["exit"] != 3 else pending + [("started", date)]
        elif expected["host_down"]:
            pending.append(("no start", date))
        names = {}
        if pending and pending[0][0] == "no start":
            names["DailyfillWorkingDayMissed"] = None
        if gauges and gauges[0] == 3:
            names["DailyfillControlMarkMissing"] = None
        if gauges and gauges[0] not in (0, 3):
            names["DailyfillRunFailed"] = gauges[0]
        if gauges and gauges[1] > 0:
            names["DailyfillRowsLeftOut"] = gauges[1]
        alerts[date] = names
    return alerts


def alert_timeline(soak, days, alerts):
    """The timeline of faulted's metrics files for promtool_series.py: each day's file as the day left
    it, the host down from the midnight of a day it was down to the next morning, and a checkpoint at
    23:00 each evening."""
    lines = []
    for date, _, faults in days:
        if "host_down" in fault_kinds(faults):
            lines.append("down %s 00:00:00" % date.isoformat())
            lines.append("up %s 07:00:00" % (date + datetime.timedelta(days=1)).isoformat())
        metrics = os.path.join(soak.day_folder(date), "faulted.prom")
        if os.path.exists(metrics):
            lines.append("metrics faulted %s" % metrics)
        firing = " ".join("%s=faulted%s" % (name, "" if value is None else ":%d" % value)
                          for name, value in sorted(alerts[date].items()))
        lines.append("expect %s 23:00:00 %s | the evening of %s" % (date.isoformat(), firing, date.isoformat()))
    return "\n".join(lines) + "\n"


def go_duration_hours(text):
    units = {"w": 168, "d": 24, "h": 1}
    return sum(int(count) * units[unit] for count, unit in re.findall(r"(\d+)([wdh])", text))


def alert_failures(soak, days, alerts):
    """The evenings whose alerts differ from the expected ones: {date: promtool's words}. promtool's
    test file and output are kept in the run's folder."""
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "deploy"))
    import promtool_series  # noqa: E402 (its folder is known only here)
    # The soak's metrics files change a few times a day, and its checkpoints are each evening: an
    # hourly scrape and evaluation loses nothing of them and keeps a month's test to seconds.
    promtool_series.STEP = 3600
    dates = [date for date, _, _ in days]
    base = "%s 00:00:00" % dates[0].isoformat()
    end = "%s 23:59:00" % dates[-1].isoformat()
    path = os.path.join(soak.folder, "alerts-timeline.txt")
    with open(path, "w") as out:
        out.write(alert_timeline(soak, days, alerts))
    timeline, expected = promtool_series.read_timeline(path, base)
    rules = soak.conf["rules"]
    group = promtool_series.test_group("faulted's month", timeline, end, promtool_series.alert_templates(rules),
                                       base, expected)
    log = os.path.join(soak.folder, "alerts-test.log")
    with open(log, "w") as out:
        saved, sys.stdout = sys.stdout, out
        try:
            passed = promtool_series.run_promtool(soak.conf["promtool"], rules, base, [group],
                                                  os.path.join(soak.folder, "alerts-test.yml"))
        finally:
            sys.stdout = saved
    if passed:
        return {}
    output = open(log).read()
    failures = {}
    blocks = re.split(r"(?=alertname: \w+, time: )", output)
    for block in blocks:
        match = re.match(r"alertname: (\w+), time: ([0-9wdhms]+),", block)
        if not match:
            continue
        date = dates[min(go_duration_hours(match.group(2)) // 24, len(dates) - 1)]
        got = block.partition("got:")[2]
        what = "did not fire" if re.match(r"\s*\[\]", got) else "fired as %s" % " ".join(got.split())[:240]
        failures.setdefault(date, []).append("%s %s" % (match.group(1), what))
    if not failures:
        raise RuntimeError("promtool test rules failed: %s" % output[-2000:])
    return failures


# --- the table ------------------------------------------------------------------------------------------

def report(soak):
    days, _ = plan(soak.seed, soak.days)
    dates = [date for date, _, _ in days]
    results, expectations = [], []
    for date, _, faults in days:
        folder = soak.day_folder(date)
        with open(os.path.join(folder, "result.json")) as data:
            results.append(json.load(data))
        with open(os.path.join(folder, "before.json")) as data:
            expectations.append((date, json.load(data)["expected"]))
    alerts = expected_alerts(expectations)
    failures = alert_failures(soak, days, alerts)
    rows = [("date", "kind", "fault", "expected", "observed", "alerts", "")]
    failed = []
    for result, date in zip(results, dates):
        if date in failures:
            result["problems"].append("alerts in the evening, not as expected (%s): %s" % (
                ", ".join(sorted(alerts[date])) or "none expected", "; ".join(failures[date])))
        names = ", ".join(name.replace("Dailyfill", "") for name in alerts[date]) or "-"
        rows.append((result["date"], result["kind"], ", ".join(result["faults"]) or "-", result["expected"],
                     result["observed"], names, "FAILED" if result["problems"] else "ok"))
        if result["problems"]:
            failed.append(result)
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    text = "\n".join("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip() for row in rows) + "\n"
    for result in failed:
        text += "\n%s (%s; fault: %s):\n  %s\n" % (result["date"], result["kind"], ", ".join(result["faults"]) or "none",
                                                  "\n  ".join(result["problems"]))
    with open(os.path.join(soak.folder, "table.txt"), "w") as out:
        out.write(text)
    print(text, end="")
    if failed:
        print("soak: FAILED on %d of %d days (seed %d): %s; each day's journals and metrics are in %s/days/DATE" % (
            len(failed), len(results), soak.seed, ", ".join(r["date"] for r in failed), soak.folder))
        return 1
    print("soak: %d days held (seed %d)" % (len(results), soak.seed))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--run", required=True)
    parser.add_argument("command", choices=["plan", "calendar", "evening", "before", "after", "report"])
    parser.add_argument("date", nargs="?", type=datetime.date.fromisoformat)
    arguments = parser.parse_args()
    if arguments.command == "calendar":
        print(calendar_text(), end="")
        return 0
    soak = Soak(arguments.run)
    days, _ = plan(soak.seed, soak.days)
    faults = {date: day_faults for date, _, day_faults in days}
    if arguments.command == "plan":
        for date, kind, day_faults in days:
            print(date.isoformat(), kind, ",".join(day_faults) or "-")
        return 0
    if arguments.command == "evening":
        print(evening(soak, arguments.date))
    elif arguments.command == "before":
        print(before(soak, arguments.date, faults[arguments.date]))
    elif arguments.command == "after":
        result = after(soak, arguments.date, faults[arguments.date])
        print("%s %-22s %-40s %s%s" % (result["date"], result["kind"][:22], ", ".join(result["faults"]) or "-",
                                      "FAILED" if result["problems"] else "ok",
                                      "".join("\n    " + p for p in result["problems"])))
    elif arguments.command == "report":
        return report(soak)
    return 0


if __name__ == "__main__":
    sys.exit(main())
